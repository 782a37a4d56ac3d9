// One subtitle cue: its number in the file, when it shows and its text. Immutable once made.
#pragma once

#include <cstdint>
#include <string>

namespace vireon {

class SubtitleBlock {
public:
    SubtitleBlock(std::int32_t index, double from, double to, std::string text)
        : Index(index), From(from), To(to), Length(to - from), Text(std::move(text)) {}

    const std::int32_t Index;
    const double From;       // seconds
    const double To;         // seconds, inclusive
    const double Length;     // To - From
    const std::string Text;  // the cue's lines, joined by "\n"
};

}  // namespace vireon
