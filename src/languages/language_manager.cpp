/*
 * Restores the stored interface language when the chooser wakes and switches it when an option is
 * chosen. Both ways go through UpdateLanguage, which records the code in the app state and the
 * preferences before it loads the strings. ChangeTitle reads the app state, so currentLanguage
 * must be set before it runs.
 */
#include "languages/language_manager.h"

#include "core/app_services.h"
#include "core/preference_keys.h"
#include "core/static_string_setter_script.h"
#include "core/static_variables.h"
#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"
#include "platform/storage/preferences.h"
#include "platform/ui/element.h"
#include "platform/ui/graphics.h"

namespace vireon {

void LanguageManager::Awake() {
    std::string lang = AppServices::Prefs().GetString(language_keys::kActiveLanguage, "fi");
    Log::Info("lang: " + lang);
    // Set here already, because ChangeTitle below runs ahead of UpdateLanguage.
    StaticVariables::currentLanguage = lang;
    for (auto* option : options) {
        if (option->selectionCircle)
            option->selectionCircle->SetActive(option->language == lang);
    }
    ChangeTitle();
    if (auto status = UpdateLanguage(lang); !status)
        Log::Error(status.error());
}

Status LanguageManager::UpdateLanguage(const std::string& lang) {
    StaticVariables::currentLanguage = lang;
    AppServices::Prefs().SetString(language_keys::kActiveLanguage, lang);
    // The code comes from the preferences store (or the server's language list): it names a
    // file only when it is one plain name.
    std::string root = StaticVariables::storagePath.value_or(AppServices::DataDirectory() + "/");
    // A code without strings of its own (one of the server's languages chosen in the cabin
    // flow) shows the English labels.
    auto english = [&] {
        // If the English file cannot be read either, staticStrings stays as it was. The caller
        // gets an error in both cases, even when the English labels are in place.
        if (auto text = ReadStaticStrings(root, "en"))
            StaticVariables::staticStrings = *text;
    };
    if (!FileSystem::IsSafePathSegment(lang)) {
        english();
        return Status::Error("Not a language code: \"" + lang + "\"");
    }
    auto text = ReadStaticStrings(root, lang);
    if (!text) {
        english();
        return text.status();
    }
    StaticVariables::staticStrings = *text;
    return Status::Ok();
}

void LanguageManager::ChangeOption(LanguageOptionScript& target) {
    // Compares addresses, where Awake compares codes: of two options with the same code only the
    // chosen one is marked.
    for (auto* option : options) {
        if (option->selectionCircle)
            option->selectionCircle->SetActive(option == &target);
    }
    StaticVariables::currentLanguage = target.language;
    AppServices::Prefs().SetString(language_keys::kActiveLanguage, target.language);
    if (auto status = UpdateLanguage(target.language); !status) {
        Log::Error(status.error());
        return;
    }
    ChangeTitle();
}

void LanguageManager::ChangeTitle() {
    if (!titleText)
        return;
    // No language set reads as "", which takes the English title like any code other than "fi" and
    // "sv".
    const std::string lang = StaticVariables::currentLanguage.value_or("");
    if (lang == "fi") {
        titleText->text = "Valitse kieli";
    } else if (lang == "sv") {
        titleText->text = "Välj språk";
    } else {
        titleText->text = "Choose language";
    }
}

}  // namespace vireon
