/*
 * Runs the panel where the user picks a language and, if it is not downloaded yet, is asked
 * whether to fetch it. A button press stores the choice and starts CheckIfLanguageDownloaded,
 * which opens the popup and waits until an answer clears stop, while MeasureDownload works out the
 * size. A yes goes to the login manager or, without one, to FirstTimeDownloadForLanguage; a no
 * puts back the languages kept by SavePreviousLanguages. The layout answer fetched for the size is
 * kept so that the download can use it again.
 */
#include "languages/language_settings_script.h"

#include <algorithm>

#include "cabin/cabin_store.h"
#include "cabin/get_downloadables.h"
#include "cabin/login_manager.h"
#include "cabin/model/layout_records.h"
#include "core/app_services.h"
#include "core/preference_keys.h"
#include "platform/net/http_client.h"
#include "platform/runtime/log.h"
#include "platform/storage/preferences.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/widgets.h"

namespace vireon {

namespace {

namespace keys = cabin_keys;

Preferences& Prefs() {
    return AppServices::Prefs();
}

// A media item's name as the per-language download stores it: cut at every ".", the last piece
// dropped and the rest joined ("clip.mp4" gives "clip", "a.b.mp4" gives "ab", "clip" gives "").
std::string NameWithoutExtension(const std::string& name) {
    std::size_t last = name.rfind('.');
    if (last == std::string::npos)
        return "";
    std::string out;
    for (std::size_t i = 0; i < last; ++i) {
        if (name[i] != '.')
            out += name[i];
    }
    return out;
}

// The server-side names of the subtitle files a language's download fetches, each once: the
// buttons' subtitles outside the "Cabin" and "Instruction" layouts, and those of video media.
std::vector<std::string> SubtitleFiles(const DataJson& data) {
    std::vector<std::string> files;
    auto add = [&](const std::string& name) {
        if (cabin_values::IsAsset(name) &&
            std::find(files.begin(), files.end(), name) == files.end())
            files.push_back(name);
    };
    // The layout names and the media type are tested as in FirstTimeDownloadForLanguage. The two
    // must change together, or the size shown is no longer that of the download.
    for (const LayoutData& layout : data.layouts) {
        if (layout.name != "Cabin" && layout.name != "Instruction") {
            for (const ButtonData& button : layout.buttons)
                add(button.subtitles);
        }
        for (const MediaData& media : layout.medias) {
            if (media.type == "video")
                add(media.mediaName);
        }
    }
    return files;
}

}  // namespace

// Below a megabyte the size is in whole kilobytes, rounded up and at least 1: 0 bytes give "1 KB"
// and 1025 give "2 KB". From there on it is in megabytes with up to two decimals.
std::string DownloadSizeText(std::uint64_t bytes) {
    constexpr std::uint64_t kKilo = 1024, kMega = 1024 * 1024;
    if (bytes < kMega)
        return std::to_string(std::max<std::uint64_t>((bytes + kKilo - 1) / kKilo, 1)) + " KB";
    // Hundredths of a megabyte, rounded, then written without trailing zeros.
    std::uint64_t hundredths = (bytes * 100 + kMega / 2) / kMega;
    std::string text = std::to_string(hundredths / 100);
    // 150 hundredths leave 50, cut to 5 for "1.5"; 105 leave 5, which needs the zero in front for
    // "1.05"; 200 leave nothing and give "2".
    if (std::uint64_t rest = hundredths % 100; rest != 0)
        text += "." + std::string(rest < 10 ? "0" : "") +
                std::to_string(rest % 10 == 0 ? rest / 10 : rest);
    return text + " MB";
}

void LanguageSettingsScript::Awake() {
    // LanguageButtonSetup::ButtonOnClick finds the panel by this tag; without it a press does
    // nothing.
    element().SetTag(kTag);
}

void LanguageSettingsScript::Init() {
    if (languageSettings)
        languageCanvasGroup = languageSettings->Get<CanvasGroup>();
    if (downloadPopup)
        downloadPopup->SetActive(false);
    // A download still running keeps its bar when the panel is set up again.
    if (loadingBar && !busy_)
        loadingBar->element().SetActive(false);
    languages = StaticVariables::languages.value_or(std::vector<LanguageOption>{});
    langUpdated = false;
    // The layout address and the keys of the media lists are built from this copy, so Init has to
    // run before a download starts.
    serial = Prefs().GetString(guide_keys::kLastSerial);
    RefreshDisplay();
}

void LanguageSettingsScript::RefreshDisplay() {
    RemoveShopButtons();
    AddShopButtons();
}

void LanguageSettingsScript::RemoveShopButtons() {
    if (!contentPanel)
        return;
    // Goes from last to first, so the indexes still to come stay right whether or not Destroy
    // takes the child out at once.
    for (std::size_t i = contentPanel->ChildCount(); i > 0; --i)
        contentPanel->Child(i - 1)->Destroy();
}

void LanguageSettingsScript::AddShopButtons() {
    if (!contentPanel || !languageButtonTemplate)
        return;
    for (std::size_t i = 0; i < languages.size(); ++i) {
        Element& button = Instantiate(languageButtonTemplate, *contentPanel);
        button.rect().scale = {1, 1};
        if (auto* setup = button.Get<LanguageButtonSetup>())
            setup->Setup(languages[i]);
    }
}

// Must run before the new choice is written to the preferences, since these two values are what a
// refused download goes back to.
void LanguageSettingsScript::SavePreviousLanguages() {
    previousLangLong = Prefs().GetString(language_keys::kActiveLanguageLong);
    previousLangShort = Prefs().GetString(language_keys::kActiveLanguage);
}

// The language is taken by value, so the coroutine has its own copy across its waits, whatever
// becomes of the caller's.
Task<> LanguageSettingsScript::CheckIfLanguageDownloaded(LanguageOption language) {
    downloaded = false;
    std::string stored = Prefs().GetString(language_keys::kDownloadedLanguagesShort);
    // With nothing stored, langShorts keeps what it held and the search below runs on that.
    if (!stored.empty())
        langShorts = language_keys::SplitList(stored);
    for (const std::string& code : langShorts) {
        if (code == language.langShort)
            downloaded = true;
    }
    if (downloaded) {
        if (LoginManager* login = loginManager)
            login->LanguageButtonOnClick();
        co_return;
    }
    // Both are set before the popup opens: stop marks the question as open, for the wait below and
    // for MeasureDownload, and proceed is reset so that an earlier yes does not count for this
    // question.
    stop = true;
    proceed = false;
    ShowDownloadPopUp(language.langLong);
    // Comes after ShowDownloadPopUp, which raises question_, the number by which MeasureDownload
    // tells whether its own question is still the open one.
    StartTask(MeasureDownload(language));
    co_await Until([this] { return !stop; });
    if (proceed) {
        Log::Info("Start download of " + language.langLong);
        if (LoginManager* login = loginManager) {
            // The sync asks for the language itself.
            ForgetMeasuredAnswer();
            // The next sync of the cabin login screen fetches the language.
            Prefs().SetString(language_keys::kDownloadedLanguagesShort,
                              stored + ":" + language.langShort);
            login->LanguageButtonOnClick();
        } else {
            Log::Info("No LoginManager found");
            // On this path the language joins the downloaded list only at the end of the task, not
            // here.
            StartTask(FirstTimeDownloadForLanguage(language));
        }
        co_return;
    }
    // The answer was no: the kept layout answer is dropped and the choice that ButtonOnClick wrote
    // is taken back.
    ForgetMeasuredAnswer();
    Prefs().SetString(language_keys::kActiveLanguage, previousLangShort);
    Prefs().SetString(language_keys::kActiveLanguageLong, previousLangLong);
    Log::Info("Previous languages: " + previousLangLong + "|" + previousLangShort);
    // CheckLangActivity compares with the stored language, so the buttons are coloured anew only
    // after it has been put back.
    if (contentPanel) {
        for (const auto& child : contentPanel->children()) {
            if (auto* setup = child->Get<LanguageButtonSetup>())
                setup->CheckLangActivity();
        }
    }
    langUpdated = true;
}

void LanguageSettingsScript::ShowDownloadPopUp(const std::string& languageLong) {
    if (popupText)
        popupText->text = "Do you wish to download " + languageLong + "?";
    // The new number makes a MeasureDownload still running for an earlier popup stop writing its
    // size into this one.
    ++question_;
    if (popupSizeText)
        popupSizeText->text = "Download size: …";
    // The list is made invisible and closed to presses but stays active; CloseDownloadPopup has to
    // undo both values.
    if (languageCanvasGroup) {
        languageCanvasGroup->alpha = 0;
        languageCanvasGroup->blocksRaycasts = false;
    }
    if (downloadPopup)
        downloadPopup->SetActive(true);
}

void LanguageSettingsScript::CloseDownloadPopup() {
    if (downloadPopup)
        downloadPopup->SetActive(false);
    if (languageCanvasGroup) {
        languageCanvasGroup->alpha = 1;
        languageCanvasGroup->blocksRaycasts = true;
    }
    // Ends the wait in CheckIfLanguageDownloaded, which then reads proceed, so the callers set
    // proceed before they close the popup.
    stop = false;
    Log::Info(std::string("Stop: ") + (stop ? "True" : "False"));
}

void LanguageSettingsScript::UserSelect_Yes() {
    proceed = true;
    CloseDownloadPopup();
    Log::Info("Clicked");
}

void LanguageSettingsScript::UserSelect_No() {
    proceed = false;
    CloseDownloadPopup();
    Log::Info("Clicked");
}

Task<> LanguageSettingsScript::FirstTimeDownloadForLanguage(LanguageOption language) {
    // The bar shows while the download runs, however the task ends.
    struct Busy {
        LanguageSettingsScript& panel;
        explicit Busy(LanguageSettingsScript& p) : panel(p) { Show(true); }
        ~Busy() { Show(false); }
        void Show(bool on) {
            // Init looks at this flag before it hides the bar.
            panel.busy_ = on;
            if (panel.loadingBar)
                panel.loadingBar->element().SetActive(on);
        }
    } busy(*this);
    HttpClient* http = AppServices::Http();
    if (!http || !http->NetworkReachable()) {
        StaticVariables::ShowAndroidToastMessage("No Internet connection. Please try again later.");
        Log::Info("No Internet connection. Please try again later.");
        co_return;
    }
    // Has to stay the same address as in MeasureDownload, because the answer to that request may
    // be used here instead of a new one.
    std::string url = StaticVariables::UrlBase() + "getLayout/null/" + language.langShort + "/" +
                      serial + "/" + StaticVariables::ApiKey();
    // The answer the question's size is worked out from, asked a moment ago, or a new request.
    Pending<HttpResponse> request = measuredCode_ == language.langShort && measuredAnswer_
                                        ? *measuredAnswer_
                                        : http->SimpleDownload(url);
    // The local request stays usable; with the kept one dropped, a later download asks the server
    // afresh.
    ForgetMeasuredAnswer();
    auto answered = Until([request] { return request.Done(); });
    co_await answered;
    HttpResponse response = request.Value();
    if (!response.error.empty()) {
        StaticVariables::ShowAndroidToastMessage(
            "Problem when connecting to server. Please check your internet connection!");
        StaticVariables::ShowAndroidToastMessage("Could not download data for " +
                                                 language.langLong);
        Log::Error("Could not download data for " + language.langLong);
        co_return;
    }
    auto data = LayoutRecords::ReadDataJson(response.body);
    if (!data) {
        Log::Error("Could not read the layouts of " + language.langLong + ": " + data.error());
        co_return;
    }
    for (const LayoutData& layout : data->layouts) {
        Prefs().SetString(keys::LayoutName(layout.lang, layout.unique_id), layout.name);
        if (layout.name != "Cabin" && layout.name != "Instruction") {
            if (loadingBar) {
                // One more than the number of buttons, so the bar does not fill up: with 4 buttons
                // it goes 1, 2, 3, 4 out of 5.
                loadingBar->maxValue = static_cast<float>(layout.buttons.size() + 1);
                loadingBar->SetValue(0);
            }
            int counter = 0;
            for (const ButtonData& button : layout.buttons) {
                if (loadingBar)
                    loadingBar->SetValue(static_cast<float>(counter + 1));
                Prefs().SetString(keys::ButtonName(button.lang, button.unique_id), button.name);
                Prefs().SetString(keys::ButtonDescription(button.lang, button.unique_id),
                                  button.description);
                if (cabin_values::IsAsset(button.subtitles)) {
                    // Raised before the task starts, or the wait below could end at once. Waiting
                    // for it to drop again fetches the files one at a time.
                    StaticVariables::downloading = true;
                    StartTask(GetDownloadables(button.subtitles, DownloadableType::Subtitle,
                                               button.unique_id, button.lang, "", true));
                    co_await Until([] { return !StaticVariables::downloading; });
                }
                ++counter;
            }
        }
        // Skipping here leaves the stored media list untouched instead of writing an empty one.
        if (layout.medias.empty())
            continue;
        // The key holds the serial and the layout but no language, unlike those of the names and
        // descriptions, so each downloaded language adds to the same list.
        std::string key = keys::SerialLayoutMedias(serial, layout.unique_id);
        std::string medias = Prefs().GetString(key);
        for (const MediaData& media : layout.medias) {
            // Appended only when absent, so a second download does not double the list.
            medias = id_list::Add(medias, media.unique_id);
            Prefs().SetString(keys::MediaShown(layout.lang, media.unique_id), media.shown);
            Prefs().SetString(keys::MediaDescription(layout.lang, media.unique_id),
                              media.description);
            Prefs().SetString(keys::MediaName(layout.lang, media.unique_id),
                              NameWithoutExtension(media.mediaName));
            if (media.type == "video") {
                StaticVariables::downloading = true;
                // Gets the full media name, not the shortened one stored above.
                StartTask(GetDownloadables(media.mediaName, DownloadableType::Media,
                                           media.unique_id, layout.lang, "srt", true));
                co_await Until([] { return !StaticVariables::downloading; });
            }
        }
        // Written once the loop is through, so a task that ends in the middle leaves the old list
        // in place.
        Prefs().SetString(key, medias);
    }
    // Read only now, as the list may have changed during the waits above. A task that returned
    // early never gets here, so its language stays off the list. "fi" and a new "sv" give "fi:sv";
    // an empty list takes the code without a separator.
    std::string stored = Prefs().GetString(language_keys::kDownloadedLanguagesShort);
    Prefs().SetString(language_keys::kDownloadedLanguagesShort,
                      stored.empty() ? language.langShort : stored + ":" + language.langShort);
    StaticVariables::ShowAndroidToastMessage("Language has been changed to " + language.langLong);
    Log::Info("Language has been changed to " + language.langLong);
}

Task<> LanguageSettingsScript::MeasureDownload(LanguageOption language) {
    // Copied before the first wait. Testing stop alone would not do, as a later popup sets it
    // again: with question 2 open, the task of question 1 compares 1 with 2 and falls silent.
    int question = question_;
    // The question is still open: once answered, nothing more is asked or shown.
    auto open = [this, question] { return question == question_ && stop; };
    auto show = [this, open](const std::string& text) {
        if (open() && popupSizeText)
            popupSizeText->text = text;
    };
    HttpClient* http = AppServices::Http();
    if (!http || !http->NetworkReachable()) {
        show("Download size not known without a connection");
        co_return;
    }
    std::string url = StaticVariables::UrlBase() + "getLayout/null/" + language.langShort + "/" +
                      serial + "/" + StaticVariables::ApiKey();
    Pending<HttpResponse> request = http->SimpleDownload(url);
    // A "yes" while the answer comes takes it for the download instead of asking again.
    measuredCode_ = language.langShort;
    measuredAnswer_ = request;
    auto answered = Until([request] { return request.Done(); });
    co_await answered;
    // Returns without touching measuredAnswer_, which may by now be in use for the download or
    // belong to a newer question.
    if (!open())
        co_return;
    const HttpResponse& response = request.Value();
    // A failed request and an unreadable body both end as an error in data, so one branch deals
    // with the two.
    auto data = response.error.empty() ? LayoutRecords::ReadDataJson(response.body)
                                       : Result<DataJson>::Error(response.error);
    if (!data) {
        Log::Info("The download size of " + language.langLong + " is not known: " + data.error());
        show("Download size not known");
        co_return;
    }
    // The layout answer is part of the download too, so the sum starts with its size.
    std::uint64_t bytes = response.body.size();
    for (const std::string& file : SubtitleFiles(*data)) {
        Pending<HttpResponse> head =
            http->Head(StaticVariables::UrlBase() + "downloadFile/" + file);
        auto sized = Until([head] { return head.Done(); });
        co_await sized;
        if (!open())
            co_return;
        const HttpResponse& size = head.Value();
        // One unknown length gives up the whole figure, since a sum without that file would be too
        // low. The test also keeps a negative length from the unsigned cast below, where it would
        // become a huge number.
        if (!size.error.empty() || size.contentLength < 0) {
            Log::Info("The size of " + file +
                      " is not known: " + (size.error.empty() ? "no length" : size.error));
            show("Download size not known");
            co_return;
        }
        bytes += static_cast<std::uint64_t>(size.contentLength);
    }
    show("Download size: " + DownloadSizeText(bytes));
}

void LanguageSettingsScript::ForgetMeasuredAnswer() {
    // The code and the answer are cleared together, as the download takes the answer only if the
    // code is that of its language.
    measuredCode_.clear();
    measuredAnswer_.reset();
}

void LanguageButtonSetup::Setup(const LanguageOption& language) {
    // Stored first, because CheckLangActivity compares its code with the active one.
    _language = language;
    CheckLangActivity();
    if (buttonText)
        buttonText->text = language.langLong;
}

void LanguageButtonSetup::CheckLangActivity() {
    // Worked out from the preference each time, with no state of its own, so callers write the
    // preference before they call this.
    bool active = _language.langShort == Prefs().GetString(language_keys::kActiveLanguage);
    if (buttonText)
        buttonText->SetTone(active ? selectedColor : notSelectedColor);
    if (background)
        background->SetTone(active ? selectedBackground : notSelectedBackground);
}

void LanguageButtonSetup::ButtonOnClick() {
    auto* loop = FrameLoop::Current();
    Element* panel = loop ? loop->FindByTag(LanguageSettingsScript::kTag) : nullptr;
    lss = panel ? panel->Get<LanguageSettingsScript>() : nullptr;
    // Without a panel the press ends before anything is stored, so the active language stays as it
    // is.
    if (!lss)
        return;
    lss->SavePreviousLanguages();
    Prefs().SetString(language_keys::kActiveLanguage, _language.langShort);
    Prefs().SetString(language_keys::kActiveLanguageLong, _language.langLong);
    lss->langUpdated = true;
    // Goes through all the buttons of the row, so that the one active before loses its colours as
    // this one gains them.
    if (Element* parent = element().parent()) {
        for (const auto& sibling : parent->children()) {
            if (auto* setup = sibling->Get<LanguageButtonSetup>())
                setup->CheckLangActivity();
        }
    }
    // The task runs on this button, as a panel rebuild would end it with the button.
    StartTask(lss->CheckIfLanguageDownloaded(_language));
}

}  // namespace vireon
