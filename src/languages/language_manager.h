// The language chooser of the login page: a title and a fixed row of options, each with a
// selection marker. It keeps the app's interface language: the app state's currentLanguage,
// the preference "activeLanguage", and the static UI strings of that language.
#pragma once

#include <string>
#include <vector>

#include "platform/runtime/result.h"
#include "platform/ui/component.h"

namespace vireon {

class Element;
class Text;

class LanguageOptionScript : public Component {
public:
    LanguageOptionScript() = default;
    explicit LanguageOptionScript(std::string code) : language(std::move(code)) {}
    std::string language;
    Element* selectionCircle = nullptr;
};

class LanguageManager : public Component {
public:
    Text* titleText = nullptr;
    std::vector<LanguageOptionScript*> options;

    void Awake() override;
    // Makes `lang` the interface language and loads its static strings. Fails when the strings
    // file of that language cannot be read; currentLanguage and "activeLanguage" are changed
    // by then, staticStrings keeps the previous language's text.
    Status UpdateLanguage(const std::string& lang);
    void ChangeOption(LanguageOptionScript& target);

private:
    void ChangeTitle();
};

}  // namespace vireon
