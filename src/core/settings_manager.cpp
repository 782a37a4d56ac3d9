/*
 * Runs the settings screen and the entry that leads to it. OpenSettings stores the calling
 * screen's name in the app state before the screen changes, and PreviousPageClicked reads it back
 * to choose where to return. Both components compare the current language with the one their texts
 * were last written in, once per frame, and rewrite the labels only when the two differ. A chosen
 * theme or size goes to DisplaySettings first, and the marks are then set from what it holds, so
 * this code keeps no copy of the choice.
 */
#include "core/settings_manager.h"

#include "core/localized.h"
#include "core/static_variables.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/log.h"
#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/input.h"

namespace vireon {

void OpenSettings(const std::string& from) {
    auto* loop = FrameLoop::Current();
    if (!loop)
        return;
    StaticVariables::settingsReturnScreen = from;
    loop->LoadScreen(SettingsManager::kScreen);
}

void SettingsEntry::Update() {
    // A null language counts as empty both here and in ShowTexts. The two fallbacks must stay the
    // same, or the comparison would fail in every frame and the texts would be rewritten each
    // time.
    if (StaticVariables::currentLanguage.value_or("") != textsLanguage_)
        ShowTexts();
}

void SettingsEntry::OnClick() {
    if (auto* loop = FrameLoop::Current())
        OpenSettings(loop->CurrentScreenName());
}

void SettingsEntry::ShowTexts() {
    textsLanguage_ = StaticVariables::currentLanguage.value_or("");
    const std::string& l = textsLanguage_;
    if (label)
        label->text = ByLanguage(l, "Asetukset", "Inställningar", "Settings");
    if (line) {
        line->text = ByLanguage(l, "Teema, tekstin koko ja kieli", "Tema, textstorlek och språk",
                                "Theme, text size and language");
    }
}

void SettingsManager::Start() {
    ShowMarks();
    ShowTexts();
}

void SettingsManager::Update() {
    if (StaticVariables::currentLanguage.value_or("") != textsLanguage_)
        ShowTexts();
    auto* loop = FrameLoop::Current();
    if (loop && loop->input().BackPressed())
        PreviousPageClicked();
}

void SettingsManager::ChangeTheme(ThemeChoice theme) {
    if (auto* display = DisplaySettings::Current())
        display->SetTheme(theme);
    ShowMarks();
}

void SettingsManager::ChangeTextSize(int percent) {
    if (auto* display = DisplaySettings::Current())
        display->SetTextSize(percent);
    ShowMarks();
}

void SettingsManager::PreviousPageClicked() {
    auto* loop = FrameLoop::Current();
    if (!loop)
        return;
    std::string target = StaticVariables::settingsReturnScreen.value_or("LoginPage");
    // The fallback above covers only a name that was never set. An empty name, the settings screen
    // itself and a name the loop has no screen for are caught here, so that the back step leads
    // off this screen.
    if (target.empty() || target == kScreen || !loop->HasScreen(target)) {
        Log::Warn("Settings: no screen to return to (\"" + target + "\"); the login page opens");
        target = "LoginPage";
    }
    loop->LoadScreen(target);
}

// Switches every mark on or off, so the previous choice loses its mark in the same pass. Without a
// DisplaySettings, Light and 100 percent count as chosen; a size that matches no option leaves all
// size marks off.
void SettingsManager::ShowMarks() {
    const DisplaySettings* display = DisplaySettings::Current();
    const ThemeChoice theme = display ? display->theme() : ThemeChoice::Light;
    const int percent = display ? display->textSizePercent() : 100;
    for (const ThemeOption& option : themeOptions) {
        if (option.mark)
            option.mark->SetActive(option.theme == theme);
    }
    for (const TextSizeOption& option : textSizeOptions) {
        if (option.mark)
            option.mark->SetActive(option.percent == percent);
    }
}

void SettingsManager::ShowTexts() {
    textsLanguage_ = StaticVariables::currentLanguage.value_or("");
    const std::string& l = textsLanguage_;
    if (headerTitle)
        headerTitle->text = ByLanguage(l, "Asetukset", "Inställningar", "Settings");
    if (themeTitle)
        themeTitle->text = ByLanguage(l, "Teema", "Tema", "Theme");
    if (textSizeTitle)
        textSizeTitle->text = ByLanguage(l, "Tekstin koko", "Textstorlek", "Text size");
    if (languageTitle)
        languageTitle->text = ByLanguage(l, "Kieli", "Språk", "Language");
    if (sampleText) {
        sampleText->text =
            ByLanguage(l, "Näin suuri teksti on oppaissa.", "Så stor är texten i guiderna.",
                       "This is how large the guides' text is.");
    }
    const DisplaySettings* display = DisplaySettings::Current();
    // The hours are read only when the texts are written, so a changed window would show at the
    // next rewrite.
    const std::string window =
        TimeOfDayText(display ? display->darkFrom() : DisplaySettings::kDefaultDarkFrom) + "–" +
        TimeOfDayText(display ? display->darkTo() : DisplaySettings::kDefaultDarkTo);
    for (const ThemeOption& option : themeOptions) {
        if (!option.label)
            continue;
        switch (option.theme) {
            case ThemeChoice::Light:
                option.label->text = ByLanguage(l, "Vaalea", "Ljust", "Light");
                break;
            case ThemeChoice::Dark:
                option.label->text = ByLanguage(l, "Tumma", "Mörkt", "Dark");
                break;
            case ThemeChoice::Auto:
                // The translated part ends inside an open bracket; the window and the closing
                // bracket complete it in every language.
                option.label->text = ByLanguage(l, "Automaattinen (tumma ", "Automatiskt (mörkt ",
                                                "Automatic (dark ") +
                                     window + ")";
                break;
        }
    }
}

}  // namespace vireon
