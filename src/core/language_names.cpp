/*
 * Searches a small constant table for the code in lower case, so "FI" and "fi" both give "Suomi".
 */
#include "core/language_names.h"

#include <string_view>
#include <utility>

#include "platform/text/text_helpers.h"

namespace vireon {

std::string NativeLanguageName(const std::string& code) {
    // Keys must be in lower case, or the lowered code never meets them.
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"cs", "Čeština"},    {"da", "Dansk"},    {"de", "Deutsch"},  {"en", "English"},
        {"es", "Español"},    {"et", "Eesti"},    {"fi", "Suomi"},    {"fr", "Français"},
        {"it", "Italiano"},   {"lt", "Lietuvių"}, {"lv", "Latviešu"}, {"nb", "Norsk"},
        {"nl", "Nederlands"}, {"no", "Norsk"},    {"pl", "Polski"},   {"pt", "Português"},
        {"ru", "Русский"},    {"sv", "Svenska"},
    };
    std::string lower = ToLowerText(code);
    for (const auto& [known, name] : kNames) {
        if (lower == known)
            return std::string(name);
    }
    // Only a whole code matches: "pt-br" does not find "pt" and shows as "PT-BR".
    return ToUpperText(code);
}

}  // namespace vireon
