// The language settings panel of the cabin flow: one button per language the guide server
// offers, the active one highlighted. Picking a language makes it active at once; when its
// cabin texts are not on the device yet, the panel asks whether to download them. On the cabin
// login screen a "yes" only adds the language to the next sync; on a screen without the cabin
// login controller (the main menu) the panel downloads the language's texts and subtitles
// itself (FirstTimeDownloadForLanguage). Which of the two it is, the screen says: the cabin login
// screen hands the panel its LoginManager.
//
// The panel's element carries the tag "LSS", by which a language button finds it. UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cabin/cabin_language_panel.h"
#include "core/static_variables.h"
#include "platform/net/http_response.h"
#include "platform/runtime/task.h"
#include "platform/ui/component.h"
#include "platform/ui/element.h"
#include "platform/ui/geometry.h"
#include "platform/ui/template.h"
#include "platform/ui/theme.h"

namespace vireon {

class CanvasGroup;
class LoginManager;
class Slider;
class Text;

class LanguageSettingsScript : public Component, public CabinLanguagePanel {
public:
    static constexpr const char* kTag = "LSS";

    // Set up with the screen.
    Slider* loadingBar = nullptr;
    Element* contentPanel = nullptr;
    Template languageButtonTemplate;
    Element* downloadPopup = nullptr;
    Text* popupText = nullptr;
    // The download's size under the question, worked out when it is asked.
    Text* popupSizeText = nullptr;
    Element* languageSettings = nullptr;
    CanvasGroup* languageCanvasGroup = nullptr;
    // The cabin login of the screen, when the panel is on the cabin login screen: a choice
    // closes the panel through it, and a new language is left to its next sync.
    LoginManager* loginManager = nullptr;

    bool stop = false;
    bool proceed = false;
    bool downloaded = false;
    std::vector<LanguageOption> languages;
    std::vector<std::string> langShorts;
    std::string serial;
    std::string previousLangLong;
    std::string previousLangShort;

    void Awake() override;
    void Init() override;
    void RefreshDisplay();
    Task<> CheckIfLanguageDownloaded(LanguageOption language);
    void SavePreviousLanguages();
    void UserSelect_Yes();
    void UserSelect_No();

    void ShowDownloadPopUp(const std::string& languageLong);
    void CloseDownloadPopup();
    void RemoveShopButtons();
    void AddShopButtons();
    Task<> FirstTimeDownloadForLanguage(LanguageOption language);
    // Works out what downloading a language brings: its layouts answer and the subtitle files
    // that answer names (their sizes asked of the server without fetching them), and shows it
    // under the question. The answer is kept for the download that may follow.
    Task<> MeasureDownload(LanguageOption language);

    // True while FirstTimeDownloadForLanguage runs.
    bool busy() const { return busy_; }

private:
    bool busy_ = false;
    // Raised with each question, so a measure of an earlier one shows nothing.
    int question_ = 0;
    // The layouts request of the language whose question is open, for its download.
    std::string measuredCode_;
    std::optional<Pending<HttpResponse>> measuredAnswer_;
    void ForgetMeasuredAnswer();
};

// A download's size as the question gives it: "14 KB" below a megabyte (whole kilobytes,
// rounded up), else megabytes in their shortest form with two decimals at most ("1.4 MB").
std::string DownloadSizeText(std::uint64_t bytes);

class LanguageButtonSetup : public Component {
public:
    Text* buttonText = nullptr;
    Tone selectedColor = palette::kPrimary;
    Tone notSelectedColor = palette::kText;
    // The button's background, highlighted with the label (set up with the template).
    class Image* background = nullptr;
    Tone selectedBackground = palette::kSelectedSurface;
    Tone notSelectedBackground = palette::kSurface;

    LanguageOption _language;
    LanguageSettingsScript* lss = nullptr;

    void Setup(const LanguageOption& language);
    void CheckLangActivity();
    void ButtonOnClick();
};

}  // namespace vireon
