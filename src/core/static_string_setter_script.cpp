/*
 * Keeps a label in step with the active language by looking its id up in the table text held in
 * the app state. Start and Update both go through UpdateText, which parses the whole table again
 * on each call, so Update calls it only on a language change. ReadStaticStrings supplies such
 * table text from storage or the built-in resources.
 */
#include "core/static_string_setter_script.h"

#include <nlohmann/json.hpp>

#include "core/app_services.h"
#include "platform/storage/file_system.h"
#include "platform/text/text_helpers.h"
#include "platform/ui/element.h"
#include "platform/ui/graphics.h"

namespace vireon {

std::optional<std::string> LookUpStaticString(const std::string& table, const std::string& id) {
    // The false argument turns exceptions off: malformed text comes back as a discarded value.
    auto json = nlohmann::json::parse(table, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    auto it = json.find(id);
    // An unknown id gives an empty string, not nullopt, so UpdateText blanks the label.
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
        // The new table must be in place before currentLanguage changes, because the language is
        // recorded as handled even when UpdateText changes nothing.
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

Result<std::string> ReadStaticStrings(const std::string& storageRoot, const std::string& lang) {
    std::string path = storageRoot + "Statics/" + lang + ".txt";
    auto text = FileSystem::ReadText(path);
    if (text)
        return text;
    auto builtIn =
        FileSystem::ReadText(AppServices::ResourceDirectory() + "/statics/" + lang + ".txt");
    if (builtIn)
        return builtIn;
    return Result<std::string>::Error("Cannot read static strings " + path + ": " + text.error());
}

}  // namespace vireon
