// Checks an SRT subtitle file the way an author needs it checked: every cue is an index line,
// a "HH:MM:SS,mmm --> HH:MM:SS,mmm" line and at least one line of text, the end not before the
// start. The app's player is lenient and silently merges or drops malformed cues, so the
// checker is strict where the player would hide a mistake.
#pragma once

#include <string>
#include <string_view>

#include "tools/check_report.h"

namespace vireon {

class SrtCheck {
public:
    // Adds the faults of text (the file's content) to report under the name file. Returns the
    // number of complete cues.
    static int Check(std::string_view text, const std::string& file, CheckReport& report);
};

}  // namespace vireon
