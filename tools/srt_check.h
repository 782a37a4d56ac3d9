// Checks an SRT subtitle file the way an author needs it checked: with the app's own reader
// (SRTParser), reporting where the app would show something other than the author meant: a line
// where a cue number belongs that is skipped, a malformed time line (its cue then takes the
// times and text of the next one), a cue that ends before it starts or starts before the cue
// above it, a cue without text, a file that is not UTF-8 and is read as Windows-1252.
#pragma once

#include <string>
#include <string_view>

#include "tools/check_report.h"
#include "video/model/srt_parser.h"

namespace vireon {

class SrtCheck {
public:
    // Adds the findings for the file's bytes to report under the name file. Returns the number
    // of cues the app would make.
    static int Check(std::string_view bytes, const std::string& file, CheckReport& report);
};

// The cues as the app reads them, as JSON: [{"index": 1, "from": 1.0, "to": 4.0, "text": "Hello"}].
std::string SrtCuesJson(const SRTParser& parser);
// One cue as JSON, or "null".
std::string SrtCueJson(const SubtitleBlock* cue);

}  // namespace vireon
