// The app's built-in texts come in Finnish, Swedish and English: "fi" picks the Finnish text,
// "sv" the Swedish one, and every other language code the English one.
#pragma once

#include <string>

namespace vireon {

inline const char* ByLanguage(const std::string& language, const char* fi, const char* sv,
                              const char* other) {
    if (language == "fi")
        return fi;
    if (language == "sv")
        return sv;
    return other;
}

}  // namespace vireon
