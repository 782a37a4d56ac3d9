#include "cabin/login_manager.h"

#include <algorithm>

#include "cabin/cabin_store.h"
#include "cabin/model/layout_records.h"
#include "core/app_services.h"
#include "core/fader_manager.h"
#include "core/info_string_setup.h"
#include "core/static_variables.h"
#include "languages/language_settings_script.h"
#include "login/popup_setup_script.h"
#include "platform/net/guide_server_url.h"
#include "platform/net/http_client.h"
#include "platform/runtime/log.h"
#include "platform/storage/preferences.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/widgets.h"
#include "scan/scan_hand_over.h"

namespace vireon {

namespace {

Preferences& Prefs() {
    return AppServices::Prefs();
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// Info texts on the screen show the strings that have just arrived.
void RefreshInfoTexts(Element& e) {
    for (const auto& component : e.components()) {
        if (auto* info = dynamic_cast<InfoStringSetup*>(component.get()))
            info->Refresh();
    }
    for (const auto& child : e.children())
        RefreshInfoTexts(*child);
}

std::string Capitalized(std::string text) {
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

}  // namespace

void LoginManager::Awake() {
    if (debugStart)
        Prefs().DeleteAll();
    lastSerial = Prefs().GetString(cabin_keys::kLastSerial);
    if (!lastSerial.empty() && serialInput)
        serialInput->SetText(lastSerial);
    // Back from the scan: the serial read there is in the field as though typed (or the field
    // has its text back).
    if (auto scanned = TakeScannedSerial("CabinLogin"); scanned && serialInput)
        serialInput->SetText(*scanned);
    fader = FaderManager::Find();
    if (Prefs().GetString("activeLanguage").empty() ||
        Prefs().GetString("activeLanguageLong").empty()) {
        Prefs().SetString("activeLanguage", "en");
        Prefs().SetString("activeLanguageLong", "English");
    }
    StartTask(AskForLanguages());
    StartTask(GetStringInfo());
    if (languageSelection)
        languageSelection->SetActive(false);
    targetPath = AppServices::DataDirectory() + "/";
    StaticVariables::targetPath = targetPath;
    if (auto* loop = FrameLoop::Current())
        canvas = loop->Find("Canvas");
    UpdateLanguageButton();
}

void LoginManager::Update() {
    if (lss && lss->langUpdated) {
        UpdateLanguageButton();
        lss->langUpdated = false;
    }
    auto* loop = FrameLoop::Current();
    if (loop && loop->input().BackPressed())
        loop->Quit();
}

void LoginManager::LanguageButtonOnClick() {
    if (!lss || !languageSelection)
        return;
    lss->languageSelectionUp = !lss->languageSelectionUp;
    languageSelection->SetActive(lss->languageSelectionUp);
}

void LoginManager::ScanSerialButtonClicked() {
    OpenSerialScan("CabinLogin", serialInput ? serialInput->text() : "", fader);
}

void LoginManager::OpenInfo() {
    if (infoSection)
        infoSection->SetActive(true);
}

void LoginManager::CloseInfo() {
    if (infoSection)
        infoSection->SetActive(false);
}

std::string LoginManager::GetLastUpdateDate() const {
    if (firstTimeSetup)
        return "null";
    // A language added since the last sync has never been fetched: only a full answer brings
    // its older texts and subtitles.
    std::vector<std::string> synced = Split(Prefs().GetString("lastUpdateLanguages"), ':');
    for (const std::string& code : Split(GetLanguages(), ':')) {
        if (std::find(synced.begin(), synced.end(), code) == synced.end())
            return "null";
    }
    std::string date = Prefs().GetString(cabin_keys::kLastUpdateDate);
    return date.empty() ? "null" : date;
}

std::string LoginManager::GetLanguages() const {
    std::string languages = Prefs().GetString("downloadedLanguages_short");
    if (languages.empty()) {
        Prefs().SetString("downloadedLanguages_short", "en:fi");
        return "en:fi";
    }
    return languages;
}

std::string LoginManager::ToUrlForm(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ' ')
            out += "%20";
        else
            out += c;
    }
    return out;
}

void LoginManager::UpdateLanguageButton() {
    if (languageButton)
        languageButton->text = Prefs().GetString("activeLanguageLong");
}

Task LoginManager::AskForLanguages() {
    HttpClient* http = AppServices::Http();
    bool read = false;
    if (http) {
        Pending<HttpResponse> request = http->SimpleDownload(
            UrlFor(StaticVariables::UrlBase(), "getLangs//", {}, StaticVariables::ApiKey()));
        HttpResponse response = co_await request;
        if (!response.error.empty()) {
            Log::Info("Error: " + response.error);
        } else if (auto parsed = LayoutRecords::ReadLanguagesJson(response.text); !parsed) {
            Log::Error("Could not read the languages: " + parsed.error());
        } else {
            std::vector<LanguageOption> options;
            std::string shorts, longs;
            for (const LanguageData& entry : parsed->langs) {
                LanguageOption option{entry.shortt, Capitalized(entry.lang)};
                shorts += (options.empty() ? "" : ":") + option.langShort;
                longs += (options.empty() ? "" : ":") + option.langLong;
                options.push_back(std::move(option));
            }
            StaticVariables::languages = std::move(options);
            Prefs().SetString("allLanguages_short", shorts);
            Prefs().SetString("allLanguages_long", longs);
            read = true;
        }
    }
    if (!read) {
        // The list of the last answer, as stored; without one, a single empty option.
        std::vector<std::string> longs = Split(Prefs().GetString("allLanguages_long"), ':');
        std::vector<std::string> shorts = Split(Prefs().GetString("allLanguages_short"), ':');
        std::vector<LanguageOption> options;
        for (std::size_t i = 0; i < longs.size(); ++i)
            options.push_back({i < shorts.size() ? shorts[i] : "", longs[i]});
        StaticVariables::languages = std::move(options);
    }
    if (Prefs().GetInt(cabin_keys::kNotFirstTimeSetup) == 1) {
        firstTimeSetup = false;
    } else {
        firstTimeSetup = true;
        Prefs().SetString("activeLanguage", "en");
        Prefs().SetString("activeLanguageLong", "English");
        Prefs().SetString("downloadedLanguages_short", "en:fi");
        OpenInfo();
    }
    UpdateLanguageButton();
    if (lss)
        lss->Init();
}

Task LoginManager::GetStringInfo() {
    HttpClient* http = AppServices::Http();
    if (!http)
        co_return;
    Pending<HttpResponse> request = http->SimpleDownload(
        UrlFor(StaticVariables::UrlBase(), "getIconInfos/", {}, StaticVariables::ApiKey()));
    HttpResponse response = co_await request;
    if (!response.error.empty()) {
        Log::Info("Error: " + response.error);
        co_return;
    }
    auto parsed = LayoutRecords::ReadInfoData(response.text);
    if (!parsed) {
        Log::Error("Could not read the info strings: " + parsed.error());
        co_return;
    }
    for (const Info& info : parsed->infos) {
        std::string text;
        for (std::size_t i = 0; i < info.info.size(); ++i) {
            if (info.info[i] == '\\' && i + 1 < info.info.size() && info.info[i + 1] == 'n') {
                text += '\n';
                ++i;
            } else {
                text += info.info[i];
            }
        }
        Prefs().SetString(cabin_keys::InfoString(info.lang, info.id), text);
    }
    if (auto* loop = FrameLoop::Current(); loop && loop->root())
        RefreshInfoTexts(*loop->root());
}

void LoginManager::LoginButtonClicked() {
    if (loginIcon)
        loginIcon->SetActive(false);
    if (loadingIcon)
        loadingIcon->SetActive(true);
    if (loginButtonText)
        loginButtonText->text = "Loading...";
    if (loginButton)
        loginButton->interactable = false;
    serial = serialInput ? serialInput->text() : "";
    if (serial != lastSerial && !firstTimeSetup) {
        StartTask(OpenNewSerialDialog());
        return;
    }
    StartTask(AskForUpdates());
    Prefs().SetString(cabin_keys::kLastSerial, serial);
}

Task LoginManager::OpenNewSerialDialog() {
    if (!popupTemplate || !canvas) {
        Log::Error("The cabin login screen has no dialog");
        co_return;
    }
    Element& dialog = Instantiate(popupTemplate, *canvas);
    dialog.rect().scale = {1, 1};
    dialog.rect().position = {0, 0};
    auto* popup = dialog.Get<PopupSetupScript>();
    std::shared_ptr<DialogAnswer> answer = popup->answer;
    popup->Setup(newSerialDialog);
    // A named awaitable: its predicate owns a shared pointer (see task.h).
    auto answered = Until([answer] { return !answer->stopped; });
    co_await answered;
    if (answer->yes)
        firstTimeSetup = true;
    StartTask(AskForUpdates());
    Prefs().SetString(cabin_keys::kLastSerial, serial);
}

void LoginManager::ToMainMenu() {
    if (fader)
        fader->LoadScene("MainMenu");
    else if (auto* loop = FrameLoop::Current())
        loop->LoadScreen("MainMenu");
}

}  // namespace vireon
