/*
 * Loads the app's long legal texts from a JSON resource and hands them out by language, next to
 * short headings that are built into the code. The first call of LegalTexts::For reads the file,
 * and later calls look up the same map. A file that cannot be read or parsed is logged and leaves
 * the map empty, so callers get empty texts instead of a failure.
 */
#include "viewer/legal_texts.h"

#include <nlohmann/json.hpp>

#include <map>

#include "core/app_services.h"
#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"

namespace vireon {

namespace {

std::string CodeFor(const std::string& language) {
    return language == "fi" || language == "sv" ? language : "en";
}

std::map<std::string, LegalTexts> Load() {
    std::map<std::string, LegalTexts> all;
    std::string path = AppServices::ResourceDirectory() + "/texts/legal.json";
    auto text = FileSystem::ReadText(path);
    if (!text) {
        Log::Error("Cannot read the built-in legal texts: " + text.error());
        return all;
    }
    // With exceptions off, a syntax error gives a discarded value, which is not an object either,
    // so the test below catches both cases.
    auto json = nlohmann::json::parse(*text, nullptr, false);
    if (!json.is_object()) {
        Log::Error("The built-in legal texts are not a JSON object: " + path);
        return all;
    }
    auto str = [](const nlohmann::json& o, const char* key) {
        auto it = o.find(key);
        return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    for (auto& [code, entry] : json.items()) {
        if (!entry.is_object())
            continue;
        LegalTexts t;
        t.intro = str(entry, "intro");
        t.safety = str(entry, "safety");
        t.info = str(entry, "info");
        t.contact = str(entry, "contact");
        t.rights = str(entry, "rights");
        if (auto it = entry.find("sections"); it != entry.end() && it->is_array()) {
            // Bounded by both arrays: surplus entries are ignored, and an entry that is not a
            // string leaves its own slot empty without shifting the ones after it.
            for (std::size_t i = 0; i < t.sections.size() && i < it->size(); ++i) {
                if ((*it)[i].is_string())
                    t.sections[i] = (*it)[i].get<std::string>();
            }
        }
        all[code] = std::move(t);
    }
    return all;
}

}  // namespace

const LegalTexts& LegalTexts::For(const std::string& language) {
    // Initialised once, even when threads call together, and a failed load is not tried again
    // before the app restarts. Being static, both objects outlive the call that returns a
    // reference to them.
    static const std::map<std::string, LegalTexts> all = Load();
    static const LegalTexts empty;
    auto it = all.find(CodeFor(language));
    return it != all.end() ? it->second : empty;
}

TermsHeadings TermsHeadings::For(const std::string& language) {
    if (language == "fi") {
        return {
            "KÄYTTÖEHDOT",
            {"Käyttöoikeus", "Käyttäjän vastuu", "Vastuunrajoitukset", "Immateriaalioikeudet",
             "Käyttöehtojen muuttaminen ja voimassaolo", "Sovellettava laki ja riitatilanteet"}};
    }
    if (language == "sv") {
        return {"ANVÄNDNINGSVILLKOR",
                {"Nyttjanderätt", "Användarens ansvar", "Ansvarsbegränsning",
                 "Immateriell äganderätt", "Ändringar av och giltighet för användningsvillkoren",
                 "Tillämplig lagstiftning och tvister"}};
    }
    return {"TERMS OF USE",
            {"Right of use", "The user’s responsibilities", "Limitations of liability",
             "Intellectual property rights", "Changes to and the validity of the terms of use",
             "Applicable law and any disputes"}};
}

}  // namespace vireon
