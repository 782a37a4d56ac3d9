// Finds the font files that text is drawn with: Noto Sans (regular and bold) for letters, and
// Noto Sans Symbols and Symbols2 for signs that Noto Sans lacks (such as "ⓘ"). Debian's path is
// tried first; otherwise fontconfig's fc-match is asked. Any thread.
#pragma once

#include <string>

#include "platform/runtime/result.h"

namespace vireon {

struct FontFiles {
    std::string regular;
    std::string bold;      // empty: the regular face is emboldened instead
    std::string symbols;   // empty: no fallback for signs
    std::string symbols2;  // empty: no second fallback
};

class FontLocator {
public:
    // The regular face is required; the others are optional and missing ones are logged.
    static Result<FontFiles> Locate();

    // One face: the Debian file name under /usr/share/fonts/truetype/noto/, else the file that
    // fc-match gives for the family and style, provided it is a Noto font. Empty when not found.
    static std::string Find(const std::string& debianFileName, const std::string& family,
                            const std::string& style);
};

}  // namespace vireon
