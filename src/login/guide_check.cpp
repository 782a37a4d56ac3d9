// LoginPageManager, the guide check: when the user asks for the guide of the typed serial, the
// page decides between opening a guide already on the device and offering a choice. It probes
// the connection, asks the guide server whether the typed serial and the stored offline guide
// share one guide, and compares the server's size of that guide with the stored copy's.
#include <nlohmann/json.hpp>

#include <cstdlib>

#include "core/app_services.h"
#include "core/fader_manager.h"
#include "core/model/guide_size.h"
#include "core/static_variables.h"
#include "login/guide_installer.h"
#include "login/guide_size_request.h"
#include "login/login_page_manager.h"
#include "login/login_texts.h"
#include "platform/net/guide_server_url.h"
#include "platform/net/http_client.h"
#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"
#include "platform/storage/preferences.h"
#include "platform/text/text_helpers.h"
#include "platform/ui/element.h"
#include "platform/ui/graphics.h"
#include "platform/ui/widgets.h"

namespace vireon {

namespace texts = login_texts;

namespace {

// The size answer of "getGuideSize/": both members are strings.
struct SizeResponse {
    std::string size;
    std::string title;
};

// A size answer with its `size`; `title` is only shown, so an answer without one (or with one
// that is no string) is still a size, with an empty title, unless `needTitle`.
std::optional<SizeResponse> ReadSizeResponse(const std::string& body, bool needTitle) {
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    auto size = json.find("size");
    auto title = json.find("title");
    bool hasTitle = title != json.end() && title->is_string();
    if (size == json.end() || !size->is_string() || (needTitle && !hasTitle))
        return std::nullopt;
    return SizeResponse{size->get<std::string>(), hasTitle ? title->get<std::string>() : ""};
}

std::string CommaToPoint(std::string text) {
    for (char& c : text) {
        if (c == ',')
            c = '.';
    }
    return text;
}

}  // namespace

double ParseGuideSize(const std::string& text) {
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str())
        return -2;
    return value;
}

std::string LoginPageManager::Language() const {
    return StaticVariables::currentLanguage.value_or("");
}

std::string LoginPageManager::TypedSerial() const {
    std::string text = serialInput ? serialInput->text() : "";
    return ToUpperText(TrimSpace(text));
}

bool LoginPageManager::IsUsableSerial(const std::string& serial) {
    // One plain name that is no working directory of an area, and that reaches the server as
    // typed: the guide installed is then the one whose directory is opened.
    return FileSystem::IsSafePathSegment(serial) && serial.front() != '.' &&
           ArrivesUnchanged(serial);
}

void LoginPageManager::GetGuideButtonClicked() {
    if (openButtonText)
        openButtonText->text = texts::OpenButton(Language());
    std::string serial = TypedSerial();
    // The serial becomes part of file paths and server paths: one plain name or nothing.
    if (!IsUsableSerial(serial)) {
        Log::Warn("Serial refused: not a plain name");
        StaticVariables::ShowToastMessage(texts::SerialNotFound(Language()));
        return;
    }
    StartTask(GuideButtonFlow(serial));
}

Task<> LoginPageManager::GuideButtonFlow(std::string serial) {
    // Counts this check while it runs, however it ends (also when the screen goes).
    struct CheckInProgress {
        int& count;
        explicit CheckInProgress(int& c) : count(++c) {}
        ~CheckInProgress() { --count; }
    } inProgress(guideChecks_);
    std::string currentSerial = GetCurrentSerial("offline");
    bool offlineVersionDownloaded = false;

    // Tasks are made before they are awaited: no temporaries inside co_await, which g++ 12 can
    // destroy twice.
    Task<bool> probe = CheckInternetConnection();
    bool connected = co_await probe;
    if (!connected) {
        if (FileSystem::IsDirectory(GuideDirectory(storagePath, "offline", serial))) {
            OpenLocalGuide(serial, "offline");
        } else {
            StaticVariables::ShowToastMessage(texts::OfflineUnavailable(Language()));
        }
        co_return;
    }

    Task<bool> compare = _CompareSerialScope(serial, currentSerial);
    bool sameScope = co_await compare;
    Log::Info("Same serial scope: " + serial + " " + currentSerial + " -> " +
              (sameScope ? "True" : "False"));
    if (sameScope) {
        if (serial != currentSerial) {
            StaticVariables::scopeGuideFound = true;
            StaticVariables::currentSerial = currentSerial;
        }
        offlineVersionDownloaded = true;
        serial = currentSerial;
    }

    if (!offlineVersionDownloaded) {
        if (currentToggle)
            currentToggle->element().SetActive(false);
        if (updateAvailableText)
            updateAvailableText->SetActive(false);
        StartTask(ShowGuideDownload(TypedSerial()));
        co_return;
    }

    auto localSize = CheckLocalSize(serial, "offline");
    if (!localSize) {
        // The stored copy vanished between the scope check and now: nothing sensible to show.
        Log::Error("Error when calculating local offline size " + localSize.error());
        co_return;
    }
    Task<std::string> sizeRequest = _GetGuideSize(serial, "offline");
    std::string answer = co_await sizeRequest;
    double guideSize = ParseGuideSize(answer);

    if (guideSize == *localSize) {
        if (updateAvailableText)
            updateAvailableText->SetActive(false);
        OpenLocalGuide(serial, "offline");
        StaticVariables::ShowToastMessage(texts::Opening(Language()));
        co_return;
    }
    if (updateAvailableText) {
        updateAvailableText->SetActive(true);
        if (auto* label = updateAvailableText->Get<Text>())
            label->text = texts::UpdateNote(Language());
    }
    if (currentToggle) {
        currentToggle->interactable = true;
        if (currentToggleText) {
            currentToggleText->text =
                texts::CurrentToggle(Language(), texts::SizeLabel(*localSize));
        }
    }
    StartTask(ShowGuideDownload(serial));
}

Task<bool> ProbeGuideServer() {
    HttpClient* http = AppServices::Http();
    // Without a guide server to ask, the device counts as offline whatever the probe says.
    if (!http || StaticVariables::UrlBase().empty()) {
        if (http)
            Log::Info("No guide server is set: working offline");
        co_return false;
    }
    Pending<bool> probe = http->CheckConnection(AppServices::ProbeUrl());
    bool connected = co_await probe;
    co_return connected;
}

Task<bool> LoginPageManager::CheckInternetConnection() {
    Task<bool> probe = ProbeGuideServer();
    bool connected = co_await probe;
    co_return connected;
}

Task<bool> LoginPageManager::_CompareSerialScope(std::string serial, std::string other) {
    co_await NextFrame();
    HttpClient* http = AppServices::Http();
    if (!http)
        co_return false;
    std::string url = UrlFor(StaticVariables::UrlBase(), "compareSerialScope/", {serial, other},
                             StaticVariables::ApiKey());
    Pending<HttpResponse> request = http->WebRequest(url);
    HttpResponse response = co_await request;
    if (response.transportError) {
        Log::Error("Error: " + response.error);
        co_return false;
    }
    auto json = nlohmann::json::parse(response.body, nullptr, false);
    auto result = json.is_object() ? json.find("result") : json.end();
    if (json.is_discarded() || !json.is_object() || result == json.end() || !result->is_boolean()) {
        Log::Error("Compare serial error: the answer is not a serial comparison");
        co_return false;
    }
    bool same = result->get<bool>();
    Log::Info(std::string("Compare serial response: ") + (same ? "True" : "False"));
    co_return same;
}

Task<std::string> RequestGuideSize(std::string serial, std::string mode) {
    co_await NextFrame();
    HttpClient* http = AppServices::Http();
    if (!http)
        co_return "-1";
    std::string date = AppServices::Prefs().GetString("lastDate_" + serial, "null");
    std::string url = UrlFor(StaticVariables::UrlBase(), "getGuideSize/", {serial, mode, date},
                             StaticVariables::ApiKey());
    Pending<HttpResponse> request = http->WebRequest(url);
    HttpResponse response = co_await request;
    if (response.transportError) {
        Log::Error("Error: " + response.error);
        co_return "-1";
    }
    auto parsed = ReadSizeResponse(response.body, false);
    co_return parsed ? CommaToPoint(parsed->size) : "-2";
}

Task<std::string> LoginPageManager::_GetGuideSize(std::string serial, std::string mode) {
    Task<std::string> request = RequestGuideSize(std::move(serial), std::move(mode));
    std::string size = co_await request;
    co_return size;
}

Task<> LoginPageManager::ShowGuideDownload(std::string serial) {
    HttpClient* http = AppServices::Http();
    if (!http)
        co_return;
    std::string date = AppServices::Prefs().GetString("lastDate_" + serial, "null");
    const std::string lang = Language();
    // Until its size arrives a choice shows "…" in place of the size.
    offlineSizeMb_ = onlineSizeMb_ = -1;
    if (offlineToggleText)
        offlineToggleText->text = texts::DownloadToggle(lang, "…");
    if (onlineToggleText)
        onlineToggleText->text = texts::OnlineToggle(lang, "…");

    for (const char* mode : {"offline", "online"}) {
        std::string url = UrlFor(StaticVariables::UrlBase(), "getGuideSize/", {serial, mode, date},
                                 StaticVariables::ApiKey());
        Pending<HttpResponse> request = http->WebRequest(url);
        HttpResponse response = co_await request;
        bool offline = std::string(mode) == "offline";
        if (response.transportError) {
            Log::Error("Error: " + response.error);
            if (offline && onlineOfflineSelectionBox)
                onlineOfflineSelectionBox->SetActive(true);
            if (onlineOfflineTitle)
                onlineOfflineTitle->text = ToUpperText(serial);
            StaticVariables::ShowToastMessage(texts::NoConnection(lang));
            continue;
        }
        // The selection box shows the title, so here an answer needs both members.
        auto parsed = ReadSizeResponse(response.body, true);
        if (!parsed) {
            Log::Error("Couldn't parse JSON. Check serial number.");
            StaticVariables::ShowToastMessage(texts::SerialNotFound(lang));
            continue;
        }
        if (offline && onlineOfflineSelectionBox)
            onlineOfflineSelectionBox->SetActive(true);
        if (onlineOfflineTitle)
            onlineOfflineTitle->text = ToUpperText(parsed->title);
        std::string size = CommaToPoint(parsed->size);
        if (offline) {
            offlineSizeMb_ = ParseGuideSize(size);
            if (offlineToggleText)
                offlineToggleText->text = texts::DownloadToggle(lang, size);
        } else {
            onlineSizeMb_ = ParseGuideSize(size);
            if (onlineToggleText)
                onlineToggleText->text = texts::OnlineToggle(lang, size);
        }
    }
}

void LoginPageManager::OpenGuideClicked() {
    if (downloading_) {
        // The stored copy can be opened while a download runs, which then stops; any other
        // choice, and any choice once the package is being installed, waits for the end.
        if (!currentToggle || !currentToggle->isOn() || !StopGuideDownload()) {
            Log::Info("A guide download is already running");
            return;
        }
    }
    if (loadingIcon)
        loadingIcon->SetActive(true);
    std::string serial = TypedSerial();
    if (!IsUsableSerial(serial)) {
        StaticVariables::ShowToastMessage(texts::SerialNotFound(Language()));
        if (loadingIcon)
            loadingIcon->SetActive(false);
        return;
    }
    // The three toggles are one group: the online copy is the default when none is chosen.
    bool anyOn = (onlineToggle && onlineToggle->isOn()) ||
                 (offlineToggle && offlineToggle->isOn()) ||
                 (currentToggle && currentToggle->isOn());
    if (!anyOn && onlineToggle)
        onlineToggle->SetIsOn(true);

    if (onlineToggle && onlineToggle->isOn()) {
        auto localSize = CheckLocalSize(serial, "online");
        if (localSize) {
            StartTask(OnlineSizeCheck(serial, *localSize));
        } else {
            Log::Error("Error when calculating local online size " + localSize.error());
            Log::Info("Local Online guide not found");
            StaticVariables::showEula = true;
        }
        StartTask(StartGuideLoad(true, serial));
    } else if (currentToggle && currentToggle->isOn()) {
        // The current copy is the stored offline guide, which may belong to another serial of
        // the typed serial's scope: that is the directory to open, not one named after the
        // typed serial.
        std::string stored = GetCurrentSerial("offline");
        currentPath = GuideDirectory(storagePath, "offline", stored.empty() ? serial : stored);
        StaticVariables::currentPath = currentPath;
        StaticVariables::currentMode = "offline";
        StaticVariables::pageHistory.push("Login");
        if (fader)
            fader->LoadScene("GuideStartPage");
        StaticVariables::ShowToastMessage(texts::Opening(Language()));
    } else {
        StartTask(StartGuideLoad(false, serial));
        StaticVariables::showEula = true;
    }
}

Task<> LoginPageManager::OnlineSizeCheck(std::string serial, double localSize) {
    Task<std::string> sizeRequest = _GetGuideSize(serial, "online");
    std::string answer = co_await sizeRequest;
    if (ParseGuideSize(answer) != localSize)
        StaticVariables::showEula = true;
}

Result<double> LoginPageManager::CheckLocalSize(const std::string& serial,
                                                const std::string& mode) const {
    std::string dir = GuideDirectory(storagePath, mode, serial);
    if (!FileSystem::IsDirectory(dir))
        return Result<double>::Error("no directory " + dir);
    return GuideSize::MeasureTree(dir);
}

bool LoginPageManager::CheckIfVersionDownloaded(const std::string& serial, const std::string&,
                                                const std::string& mode) const {
    return FileSystem::IsDirectory(GuideDirectory(storagePath, mode, serial));
}

std::string LoginPageManager::GetCurrentSerial(const std::string& mode) const {
    auto dirs = FileSystem::ListDirectories(storagePath + mode + "/");
    if (!dirs)
        return "";
    std::string last;
    for (const auto& dir : *dirs) {
        std::string name = dir.filename().string();
        // A staging directory left by an interrupted installation is never a guide.
        if (name.empty() || name.front() == '.')
            continue;
        last = name;
    }
    return last;
}

}  // namespace vireon
