#include "core/static_string_setter_script.h"

#include <nlohmann/json.hpp>

#include "platform/ui/element.h"
#include "platform/ui/graphics.h"

namespace vireon {

namespace {

// Maps one code point to another case; the rest of the text stays as it is.
std::string MapCase(const std::string& text, bool upper) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(upper ? std::toupper(c) : std::tolower(c));
        } else if (c == 0xC3 && i + 1 < text.size()) {
            // U+00C0..U+00FF: capitals at 0x80..0x9E, small letters 0x20 higher; the
            // multiplication and division signs (0x97, 0xB7) and ß (0x9F) have no pair.
            unsigned char d = static_cast<unsigned char>(text[i + 1]);
            if (upper && d >= 0xA0 && d <= 0xBE && d != 0xB7)
                d -= 0x20;
            if (!upper && d >= 0x80 && d <= 0x9E && d != 0x97)
                d += 0x20;
            out += static_cast<char>(c);
            out += static_cast<char>(d);
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::string ToUpperText(const std::string& text) {
    return MapCase(text, true);
}
std::string ToLowerText(const std::string& text) {
    return MapCase(text, false);
}

std::optional<std::string> LookUpStaticString(const std::string& table, const std::string& id) {
    auto json = nlohmann::json::parse(table, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    auto it = json.find(id);
    if (it == json.end() || !it->is_string())
        return std::string();
    return it->get<std::string>();
}

void StaticStringSetterScript::Start() {
    staticText = element().Get<Text>();
    lastLanguage = StaticVariables::currentLanguage;
    UpdateText();
}

void StaticStringSetterScript::Update() {
    if (lastLanguage != StaticVariables::currentLanguage) {
        UpdateText();
        lastLanguage = StaticVariables::currentLanguage;
    }
}

void StaticStringSetterScript::UpdateText() {
    if (!staticText || !StaticVariables::staticStrings)
        return;
    auto value = LookUpStaticString(*StaticVariables::staticStrings, staticString);
    // A table that is not a JSON object leaves the labels as they are.
    if (!value)
        return;
    if (allCaps) {
        *value = ToUpperText(*value);
    } else if (allLower) {
        *value = ToLowerText(*value);
    }
    staticText->text = *value;
}

}  // namespace vireon
