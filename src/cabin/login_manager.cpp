/*
 * Runs the cabin login screen, from filling in the last serial to handing over to the main menu.
 * Awake restores stored values and starts two independent fetches, one for the languages and one
 * for the info strings. A login press leads, directly or through a dialog about a changed serial,
 * to the sync task, which sends one layout request and passes the answer's layouts to sync_ one
 * after another. Update runs beside that task and shares syncing_ and stop_ with it: a cancel or
 * the time limit sets stop_, and the task notices it at its next check. Preferences carry the
 * dates, languages and summary from one sync to the next.
 */
#include "cabin/login_manager.h"

#include <algorithm>

#include "cabin/cabin_store.h"
#include "cabin/get_downloadables.h"
#include "cabin/layout_sync.h"
#include "cabin/model/layout_records.h"
#include "core/app_services.h"
#include "core/fader_manager.h"
#include "core/info_string_setup.h"
#include "core/popup_setup_script.h"
#include "core/preference_keys.h"
#include "core/static_variables.h"
#include "platform/net/guide_server_url.h"
#include "platform/net/http_client.h"
#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"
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

// Info texts on the screen show the strings that have just arrived.
void RefreshInfoTexts(Element& e) {
    // Depth first over the whole tree, so info texts nested at any depth are refreshed; components
    // of other kinds are passed over by the cast.
    for (const auto& component : e.components()) {
        if (auto* info = dynamic_cast<InfoStringSetup*>(component.get()))
            info->Refresh();
    }
    for (const auto& child : e.children())
        RefreshInfoTexts(*child);
}

// "10 minutes", "90 seconds".
std::string Duration(float seconds) {
    // Fractions are cut off, and only whole multiples of 60 are told in minutes: 600 gives "10
    // minutes", 60 gives "1 minute", while 90 stays "90 seconds".
    int whole = static_cast<int>(seconds);
    if (whole >= 60 && whole % 60 == 0)
        return std::to_string(whole / 60) + (whole == 60 ? " minute" : " minutes");
    return std::to_string(whole) + (whole == 1 ? " second" : " seconds");
}

std::string Capitalized(std::string text) {
    // The empty check guards text[0], and the cast to unsigned char is needed because toupper is
    // undefined for negative values, which bytes of non-ASCII text can be.
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

}  // namespace

void LoginManager::Awake() {
    // Must come before the first read below, so that a debug start goes through the same steps as
    // a new installation.
    if (debugStart)
        Prefs().DeleteAll();
    // lastSerial keeps the stored value even when a scan puts another serial into the field below;
    // LoginButtonClicked compares the two to notice a change of machine.
    lastSerial = Prefs().GetString(guide_keys::kLastSerial);
    if (!lastSerial.empty() && serialInput)
        serialInput->SetText(lastSerial);
    // Back from the scan: the serial read there is in the field as though typed (or the field
    // has its text back).
    if (auto scanned = TakeScannedSerial("CabinLogin"); scanned && serialInput)
        serialInput->SetText(*scanned);
    fader = FaderManager::Find();
    // Code and display name are set as a pair: if either is missing both go back to English, so
    // the button cannot show one language while the code says another.
    if (Prefs().GetString(language_keys::kActiveLanguage).empty() ||
        Prefs().GetString(language_keys::kActiveLanguageLong).empty()) {
        Prefs().SetString(language_keys::kActiveLanguage, "en");
        Prefs().SetString(language_keys::kActiveLanguageLong, "English");
    }
    // Neither task is awaited, so the screen finishes its setup while the answers are on their
    // way. firstTimeSetup gets its real value only near the end of AskForLanguages.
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
    // The panel raises langUpdated and this lowers it again, so the button text is renewed once
    // per change and not in every frame.
    if (lss && lss->langUpdated) {
        UpdateLanguageButton();
        lss->langUpdated = false;
    }
    auto* loop = FrameLoop::Current();
    if (!loop)
        return;
    if (loop->input().BackPressed())
        loop->Quit();
    // Once a stop is set this block is skipped, so a sync is stopped at most once and its progress
    // line is left alone while it winds down. With a limit of 600 and a start at 12.0, the stop
    // comes at 612.0 on the frame clock.
    if (syncing_ && stop_ == SyncStop::None) {
        double now = loop->clock().Now();
        // The frame clock adds up fractions of a second: the limit is reached in the frame whose
        // time is within a microsecond of it.
        if (now - syncStartedAt_ >= syncTimeLimit - 1e-6)
            StopSync(SyncStop::TimeLimit);
        else
            sync_.ShowSyncProgress(now);  // the time left moves while an asset comes
    }
}

void LoginManager::CancelSyncClicked() {
    // A click outside a sync, or after the time limit has already struck, does nothing; the first
    // reason stays the one that is reported.
    if (syncing_ && stop_ == SyncStop::None)
        StopSync(SyncStop::Cancelled);
}

void LoginManager::StopSync(SyncStop reason) {
    // The reason is set before anything is cancelled, because the wait in AskForUpdates watches
    // stop_ and EndStoppedSync words its message from it. syncing_ stays true until EndSync.
    stop_ = reason;
    Log::Info(reason == SyncStop::Cancelled ? "Sync cancelled by the user"
                                            : "Sync stopped after " + Duration(syncTimeLimit));
    sync_.Stop();
    // The download under way ends at once; the sync then comes to its end.
    CancelAssetDownloads();
    if (cancelSyncButton)
        cancelSyncButton->SetActive(false);
}

void LoginManager::LanguageButtonOnClick() {
    if (!lss || !languageSelection)
        return;
    // The open state lives in the panel, not here, so both work from the same flag.
    lss->languageSelectionUp = !lss->languageSelectionUp;
    languageSelection->SetActive(lss->languageSelectionUp);
}

void LoginManager::ScanSerialButtonClicked() {
    // The screen name must be the one Awake gives to TakeScannedSerial, or the result would not
    // find its way back. The present text goes along so that it can be restored.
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
    // "null" is literal text that takes the date's place in the request address and asks for
    // everything. It is sent for a first setup, for a language not yet synced and when no date is
    // stored.
    if (firstTimeSetup)
        return "null";
    // A language added since the last sync has never been fetched: only a full answer brings
    // its older texts and subtitles.
    std::vector<std::string> synced =
        language_keys::SplitList(Prefs().GetString(cabin_keys::kLastUpdateLanguages));
    // If the last complete sync covered "en:fi" and the list is now "en:fi:de", "de" is not found
    // and the stored date is not used. Dropping a language leaves the date valid.
    for (const std::string& code : language_keys::SplitList(GetLanguages())) {
        if (std::find(synced.begin(), synced.end(), code) == synced.end())
            return "null";
    }
    std::string date = Prefs().GetString(cabin_keys::kLastUpdateDate);
    return date.empty() ? "null" : date;
}

std::string LoginManager::GetLanguages() const {
    // Although const, this writes the default into the preferences on first use, so later readers
    // of the key see the same list that the request used.
    std::string languages = Prefs().GetString(language_keys::kDownloadedLanguagesShort);
    if (languages.empty()) {
        Prefs().SetString(language_keys::kDownloadedLanguagesShort, "en:fi");
        return "en:fi";
    }
    return languages;
}

std::string LoginManager::ToUrlForm(const std::string& text) {
    std::string out;
    // A raw space is not allowed in an address: "AB 12" becomes "AB%2012".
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
        languageButton->text = Prefs().GetString(language_keys::kActiveLanguageLong);
}

Task<> LoginManager::AskForLanguages() {
    HttpClient* http = AppServices::Http();
    // Stays false when there is no client, the request fails or the answer cannot be parsed; all
    // three then share the fallback to the stored list.
    bool read = false;
    if (http) {
        Pending<HttpResponse> request = http->SimpleDownload(
            UrlFor(StaticVariables::UrlBase(), "getLangs//", {}, StaticVariables::ApiKey()));
        HttpResponse response = co_await request;
        if (!response.error.empty()) {
            Log::Info("Error: " + response.error);
        } else if (auto parsed = LayoutRecords::ReadLanguagesJson(response.body); !parsed) {
            Log::Error("Could not read the languages: " + parsed.error());
        } else {
            std::vector<LanguageOption> options;
            std::string shorts, longs;
            // Both lists are joined in step, so the same position means the same language in each:
            // entries en/english and fi/finnish give "en:fi" and "English:Finnish". options is
            // still empty for the first entry, which therefore gets no separator.
            for (const LanguageData& entry : parsed->langs) {
                LanguageOption option{entry.shortt, Capitalized(entry.lang)};
                shorts += (options.empty() ? "" : ":") + option.langShort;
                longs += (options.empty() ? "" : ":") + option.langLong;
                options.push_back(std::move(option));
            }
            StaticVariables::languages = std::move(options);
            Prefs().SetString(language_keys::kAllLanguagesShort, shorts);
            Prefs().SetString(language_keys::kAllLanguagesLong, longs);
            read = true;
        }
    }
    if (!read) {
        // The list of the last answer, as stored; without one, a single empty option.
        std::vector<std::string> longs =
            language_keys::SplitList(Prefs().GetString(language_keys::kAllLanguagesLong));
        std::vector<std::string> shorts =
            language_keys::SplitList(Prefs().GetString(language_keys::kAllLanguagesShort));
        std::vector<LanguageOption> options;
        // The names decide the length; a name without a matching code keeps an empty code rather
        // than reading past the end of the shorter list.
        for (std::size_t i = 0; i < longs.size(); ++i)
            options.push_back({i < shorts.size() ? shorts[i] : "", longs[i]});
        StaticVariables::languages = std::move(options);
    }
    // The mark is written at the end of a sync that ran through. Until then each visit counts as a
    // first setup, which resets the languages to their defaults and opens the info panel.
    if (Prefs().GetInt(cabin_keys::kNotFirstTimeSetup) == 1) {
        firstTimeSetup = false;
    } else {
        firstTimeSetup = true;
        Prefs().SetString(language_keys::kActiveLanguage, "en");
        Prefs().SetString(language_keys::kActiveLanguageLong, "English");
        Prefs().SetString(language_keys::kDownloadedLanguagesShort, "en:fi");
        OpenInfo();
    }
    // Button and panel come last, since the language preferences and StaticVariables::languages
    // have to be settled before they are used.
    UpdateLanguageButton();
    if (lss)
        lss->Init();
}

Task<> LoginManager::GetStringInfo() {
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
    auto parsed = LayoutRecords::ReadInfoData(response.body);
    if (!parsed) {
        Log::Error("Could not read the info strings: " + parsed.error());
        co_return;
    }
    for (const Info& info : parsed->infos) {
        std::string text;
        // The server writes a line break as the two characters backslash and n. The pair becomes
        // one newline and the extra step skips the n; a backslash at the very end, or before
        // another character, is copied unchanged.
        for (std::size_t i = 0; i < info.info.size(); ++i) {
            if (info.info[i] == '\\' && i + 1 < info.info.size() && info.info[i + 1] == 'n') {
                text += '\n';
                ++i;
            } else {
                text += info.info[i];
            }
        }
        // Stored per language and id, so texts of all languages are kept side by side and remain
        // available when a later fetch fails.
        Prefs().SetString(language_keys::InfoString(info.lang, info.id), text);
    }
    if (auto* loop = FrameLoop::Current(); loop && loop->root())
        RefreshInfoTexts(*loop->root());
}

Task<> LoginManager::AskForUpdates() {
    HttpClient* http = AppServices::Http();
    // Leaves before syncing_ is set, so there is no sync state to undo and EndSync is not needed.
    if (!http || !http->NetworkReachable()) {
        StaticVariables::ShowAndroidToastMessage(
            "No Internet connection. Continuing with old data!");
        ToMainMenu();
        co_return;
    }
    FrameLoop* loop = FrameLoop::Current();
    // All sync state is reset before the first wait, because Update reads it from the next frame
    // on; a stop_ left from an earlier sync would end this one at once.
    syncing_ = true;
    stop_ = SyncStop::None;
    sync_.Reset();
    syncStartedAt_ = loop ? loop->clock().Now() : 0;
    // A problem is reported by the sync it happened in.
    StaticVariables::foundProblem = false;
    if (cancelSyncButton)
        cancelSyncButton->SetActive(true);
    // Read once and used both for the request and for the record of synced languages below, so a
    // language added while the sync runs is not marked as fetched.
    std::string languages = GetLanguages();
    // The next sync asks for what changed since this request went out, so that a change made
    // on the server while this sync runs comes again.
    std::string requestedAt = UtcDateTextNow();
    // A first setup with serial "AB 12" asks for getLayout/null/en:fi/AB%2012/ followed by the
    // key.
    std::string url = StaticVariables::UrlBase() + "getLayout/" + GetLastUpdateDate() + "/" +
                      languages + "/" + ToUrlForm(serial) + "/" + StaticVariables::ApiKey();
    Pending<HttpResponse> request = http->SimpleDownload(url);
    // Waiting on the request alone would hold a cancel back until the server answered. Past the
    // check of stop_ below, the request is certain to be done, which makes reading its value
    // valid.
    auto answered = Until([this, request] { return request.Done() || stop_ != SyncStop::None; });
    co_await answered;
    if (stop_ != SyncStop::None) {
        Task<> end = EndStoppedSync();
        co_await end;
        co_return;
    }
    const HttpResponse& response = request.Value();
    std::string error = response.error;
    Result<DataJson> data = DataJson{};
    if (error.empty()) {
        data = LayoutRecords::ReadDataJson(response.body);
        if (!data)
            error = "unreadable layouts: " + data.error();
    }
    // Failed requests and unreadable answers end alike: no layout is stored and the update date
    // stays, so the next sync covers the same span again.
    if (!error.empty()) {
        const char* problem =
            "Problem when connecting to server. Please check your internet connection!";
        StaticVariables::ShowAndroidToastMessage(problem);
        StaticVariables::ShowAndroidToastMessage("Continuing with old data.");
        Log::Info(problem);
        Log::Error("Error: " + error);
        EndSync();
        co_return;
    }

    sync_.Begin(*data, loop ? loop->clock().Now() : 0);
    // The list of this serial's layouts is handed through every StoreLayout call and written back
    // once after the loop, so each layout builds on the result of the one before.
    std::string topLevel = Prefs().GetString(cabin_keys::SerialLayouts(serial));
    if (auto made = FileSystem::CreateDirectories(targetPath + "LayoutImages"); !made)
        Log::Error(made.error());
    for (const LayoutData& layout : data->layouts) {
        // Checked before each layout, so a stop lets the current StoreLayout return and starts no
        // further one.
        if (sync_.stopped())
            break;
        Task<std::string> store = sync_.StoreLayout(layout, topLevel);
        topLevel = co_await store;
    }
    // The layouts stored so far are listed, also when the sync was stopped.
    Prefs().SetString(cabin_keys::SerialLayouts(serial), topLevel);
    if (stop_ != SyncStop::None) {
        Task<> end = EndStoppedSync();
        co_await end;
        co_return;
    }
    // The date moves on only when everything came: otherwise the next sync asks again from
    // the last complete one, and what is missing comes with it (what is stored is not fetched
    // twice).
    bool complete = sync_.assetsNotStored() == 0;
    if (complete) {
        Prefs().SetString(cabin_keys::kLastUpdateDate, requestedAt);
        Prefs().SetString(cabin_keys::kLastUpdateLanguages, languages);
    } else {
        Log::Info(std::to_string(sync_.assetsNotStored()) +
                  " assets were not stored; the next sync asks again from " + GetLastUpdateDate());
    }
    std::string summary = sync_.Changes().Describe();
    if (!complete)
        summary += " Some files could not be downloaded; the next sync tries them again.";
    Prefs().SetString(cabin_keys::kLastSyncSummary, summary);
    // The toast names the problem instead of the changes, but the full summary is already in the
    // preferences by now.
    if (StaticVariables::foundProblem)
        StaticVariables::ShowAndroidToastMessage(
            "There was error when downloading some of the assets");
    else
        StaticVariables::ShowAndroidToastMessage(summary);
    Log::Info("Sync done: " + summary);
    // Not reached by a failed or stopped sync, so an interrupted first setup is still a first
    // setup the next time.
    if (firstTimeSetup)
        Prefs().SetInt(cabin_keys::kNotFirstTimeSetup, 1);
    EndSync();
}

Task<> LoginManager::EndStoppedSync() {
    // The downloads asked for ahead end before the screen does; their parts go.
    Task<> cleared = ClearDownloadsAhead();
    co_await cleared;
    std::string why =
        stop_ == SyncStop::Cancelled
            ? "Sync cancelled."
            : "The sync took longer than " + Duration(syncTimeLimit) + " and was stopped.";
    // Neither the update date nor its languages are touched on this path, so the next sync asks
    // from the last complete one.
    SyncChanges changes = sync_.Changes();
    std::string summary =
        why + " " + (changes.Nothing() ? "Nothing had changed yet." : changes.Describe());
    Prefs().SetString(cabin_keys::kLastSyncSummary, summary);
    StaticVariables::ShowAndroidToastMessage(
        why + " What was complete is kept; sync again for the rest.");
    Log::Info(summary);
    EndSync();
}

void LoginManager::EndSync() {
    // Cleared before the screen changes, so Update no longer measures the time limit against a
    // finished sync.
    syncing_ = false;
    if (cancelSyncButton)
        cancelSyncButton->SetActive(false);
    ToMainMenu();
}

void LoginManager::LoginButtonClicked() {
    if (loginIcon)
        loginIcon->SetActive(false);
    if (loadingIcon)
        loadingIcon->SetActive(true);
    if (loginButtonText)
        loginButtonText->text = "Loading...";
    // Keeps a second press from starting another sync, which would share sync_ and stop_ with the
    // first.
    if (loginButton)
        loginButton->interactable = false;
    serial = serialInput ? serialInput->text() : "";
    // A different serial is first put to the user. In a first setup the question is pointless,
    // since everything is requested anyway.
    if (serial != lastSerial && !firstTimeSetup) {
        StartTask(OpenNewSerialDialog());
        return;
    }
    StartTask(AskForUpdates());
    Prefs().SetString(guide_keys::kLastSerial, serial);
}

Task<> LoginManager::OpenNewSerialDialog() {
    if (!popupTemplate || !canvas) {
        Log::Error("The cabin login screen has no dialog");
        co_return;
    }
    Element& dialog = Instantiate(popupTemplate, *canvas);
    dialog.rect().scale = {1, 1};
    dialog.rect().position = {0, 0};
    auto* popup = dialog.Get<PopupSetupScript>();
    // The shared pointer keeps the answer alive for the wait below, whatever happens to the popup
    // element in the meantime.
    std::shared_ptr<DialogAnswer> answer = popup->answer;
    popup->Setup(newSerialDialog);
    // A named awaitable: its predicate owns a shared pointer (see task.h).
    auto answered = Until([answer] { return !answer->stopped; });
    co_await answered;
    // A yes makes GetLastUpdateDate return "null", so everything is fetched for the new serial. A
    // no still syncs, but from the stored date.
    if (answer->yes)
        firstTimeSetup = true;
    StartTask(AskForUpdates());
    Prefs().SetString(guide_keys::kLastSerial, serial);
}

void LoginManager::ToMainMenu() {
    // Without a fader the screen is changed directly through the frame loop.
    if (fader)
        fader->LoadScene("MainMenu");
    else if (auto* loop = FrameLoop::Current())
        loop->LoadScreen("MainMenu");
}

}  // namespace vireon
