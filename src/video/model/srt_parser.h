// The cues of one SubRip (SRT) subtitle file and their lookup by playback time. A player builds
// one when its video is prepared and asks GetForTime once per shown frame.
//
// The reader is a three-state line machine (index, time, text) that is lenient where authors
// slip and exact where it reads times; a content check (vireon-guide check) uses the same
// reader, with notes of the lines it skipped, so authors see what the app would show.
//
// The text lines of one cue are joined with "\n": a cue written on two lines shows on two.
// Files are read as UTF-8, UTF-16 by their byte-order mark, or Windows-1252 when they are not
// valid UTF-8 (see text_encoding.h). UI thread; the parser is a plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/result.h"
#include "video/model/subtitle_block.h"
#include "video/model/text_encoding.h"

namespace vireon {

// What the reader did with a line that did not go where an author meant it to.
struct SrtNote {
    enum class Kind {
        StrayLine = 0,    // a line where a cue number belongs that is not one: skipped
        BadTimeLine = 1,  // a line where a time line belongs that is not one: the next line is
                          // tried as the time line
        Cue = 2,          // a cue was made; `line` is its time line
    };
    Kind kind;
    int line;  // 1-based
    std::string text;
};

class SRTParser {
public:
    enum class eReadState { Index = 0, Time = 1, Text = 2 };

    // No cues.
    SRTParser() = default;
    // Reads the file at the path; no path (or an empty one) gives no cues. Fails when the file
    // cannot be read.
    static Result<SRTParser> FromFile(const std::optional<std::string>& textAssetResourcePath);
    // As FromFile, but a file that cannot be read gives no cues and a warning in the log: the
    // players then play the video without subtitles.
    static SRTParser FromFileOrNone(const std::optional<std::string>& textAssetResourcePath);
    // A named text held in memory.
    static SRTParser FromResource(const std::string& name, const std::optional<std::string>& text);

    // Replaces the cues with those of the text (the text itself, not a path). No text: no cues.
    // With `notes`, what the reader skipped is added there.
    void Load(const std::optional<std::string>& textAsset, std::vector<SrtNote>* notes = nullptr);

    // The first cue whose start <= time <= end, or null.
    const SubtitleBlock* GetForTime(float time) const;

    const std::vector<SubtitleBlock>& subtitles() const { return _subtitles; }
    // How the file's bytes were read (FromFile).
    TextEncoding encoding() const { return encoding_; }

    // One side of a time line: [-][d.]hh:mm[:ss[.fffffff]] or a bare whole number of days,
    // blanks around it allowed. Seconds, exact to 100 ns.
    static std::optional<double> ParseTimeSpan(std::string_view text);
    // A whole line read as a 32-bit number: blanks around it and a sign allowed.
    static std::optional<std::int32_t> ParseIndex(std::string_view text);
    // The text cut into lines at "\r\n", "\r" and "\n".
    static std::vector<std::string> SplitLines(std::string_view text);

private:
    std::vector<SubtitleBlock> _subtitles;
    TextEncoding encoding_ = TextEncoding::Utf8;
};

}  // namespace vireon
