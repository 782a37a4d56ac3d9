// The controller of the settings screen ("Settings"): the theme, the text size and the
// interface language (the language options are the chooser's own, wired by the screen). Each
// choice is made through the display settings, which keep and apply it at once; the chosen
// theme and size show their marks. The back key and the back button return to the screen that
// opened the settings (OpenSettings), the login page when that is not known.
#pragma once

#include <string>
#include <vector>

#include "core/display_settings.h"
#include "platform/ui/component.h"

namespace vireon {

class Element;
class Text;

// Opens the settings screen from `from` (the screen's name), which the back step returns to.
void OpenSettings(const std::string& from);

// The entry to the settings on another screen (`GoToScene_Settings`): keeps its label, and the
// line under it when it has one, in the interface language, and opens the settings from the
// screen it is on.
class SettingsEntry : public Component {
public:
    Text* label = nullptr;
    Text* line = nullptr;
    void Start() override { ShowTexts(); }
    void Update() override;
    void OnClick();

private:
    void ShowTexts();
    std::string textsLanguage_;
};

class SettingsManager : public Component {
public:
    static constexpr const char* kScreen = "Settings";

    struct ThemeOption {
        ThemeChoice theme;
        Element* mark = nullptr;
        Text* label = nullptr;
    };
    struct TextSizeOption {
        int percent;
        Element* mark = nullptr;
    };
    std::vector<ThemeOption> themeOptions;
    std::vector<TextSizeOption> textSizeOptions;
    Text* headerTitle = nullptr;
    Text* themeTitle = nullptr;
    Text* textSizeTitle = nullptr;
    Text* languageTitle = nullptr;
    Text* sampleText = nullptr;

    void Start() override;
    // The texts follow the interface language, also when it is changed on this screen.
    void Update() override;

    void ChangeTheme(ThemeChoice theme);
    void ChangeTextSize(int percent);
    void PreviousPageClicked();

private:
    void ShowMarks();
    void ShowTexts();
    std::string textsLanguage_;
};

}  // namespace vireon
