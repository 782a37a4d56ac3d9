// LoginPageManager, the download and installation of a guide package: "release/" + serial
// streams the package to "Downloads/" (FetchGuidePackage), it is checked against the SHA-256
// the server announced and installed through the installer's swap (InstallGuidePackage), and
// the guide opens or the user is told why not (EndGuideLoad). A failed download or unpacking
// leaves the old guide as it was.
#include <nlohmann/json.hpp>

#include <filesystem>

#include "core/app_services.h"
#include "core/fader_manager.h"
#include "core/static_variables.h"
#include "login/guide_installer.h"
#include "login/login_page_manager.h"
#include "login/login_texts.h"
#include "login/package_download.h"
#include "platform/net/guide_server_url.h"
#include "platform/net/http_client.h"
#include "platform/runtime/background.h"
#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"
#include "platform/storage/preferences.h"
#include "platform/ui/element.h"
#include "platform/ui/graphics.h"
#include "platform/ui/widgets.h"

namespace vireon {

namespace texts = login_texts;
namespace fsys = std::filesystem;

namespace {

// A JSON error answer's `message`; empty for anything else (the usual case: zip bytes).
std::string MessageOf(const std::string& body) {
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return "";
    auto it = json.find("message");
    return it != json.end() && it->is_string() ? it->get<std::string>() : "";
}

// The body of a package answer when it is small enough to be a JSON error instead of a zip.
std::string SmallBody(const HttpResponse& response) {
    if (!response.body.empty())
        return response.body;
    if (response.fileBytes == 0 || response.fileBytes > 64 * 1024)
        return "";
    auto text = FileSystem::ReadText(response.file);
    return text ? *text : "";
}

}  // namespace

Task<> LoginPageManager::StartGuideLoad(bool online, std::string serial) {
    std::string mode = online ? "online" : "offline";
    HttpClient* http = AppServices::Http();
    if (!http)
        co_return;
    // One download at a time: two would write the same file in "Downloads".
    // The box's close sign and cancel button follow at once, in the frame the state changes.
    struct DownloadInProgress {
        LoginPageManager& manager;
        explicit DownloadInProgress(LoginPageManager& m) : manager(m) {
            manager.downloading_ = true;
        }
        ~DownloadInProgress() {
            manager.downloading_ = false;
            manager.ShowDownloadControls();
        }
    } inProgress(*this);

    expectedDownloadMb_ = online ? onlineSizeMb_ : offlineSizeMb_;
    Task<HttpResponse> download = FetchGuidePackage(*http, serial);
    HttpResponse response = co_await download;
    if (downloadStopped_) {
        // The user opened the stored copy instead, or cancelled: the part stays for a later
        // resume, and nothing is installed or opened.
        downloadStopped_ = false;
        co_return;
    }

    // Whether the user was told what went wrong in words more exact than "not found".
    bool told = false;
    if (response.transportError) {
        told = HandleFailedDownload(serial, response, mode);
    } else {
        Task<bool> install = InstallGuidePackage(serial, mode, std::move(response));
        told = co_await install;
    }
    EndGuideLoad(serial, mode, told);
}

Task<HttpResponse> LoginPageManager::FetchGuidePackage(HttpClient& http, std::string serial) {
    std::string url =
        UrlFor(StaticVariables::UrlBase(), "release/", {serial}, StaticVariables::ApiKey());
    DownloadProgressView view;
    view.panel = downloadProgress;
    view.bar = downloadProgressBar;
    view.label = downloadProgressText;
    // The size the selection box showed stands in for the total until the server sends its own.
    if (expectedDownloadMb_ > 0)
        view.expectedBytes = static_cast<std::int64_t>(expectedDownloadMb_ * 1024 * 1024);
    view.language = Language();
    FileDownload started = http.DownloadToFile(url, storagePath + "Downloads/" + serial + ".zip");
    activeDownload_ = started.id;
    Task<HttpResponse> download = DownloadPackage(std::move(started), view);
    HttpResponse response = co_await download;
    activeDownload_ = 0;
    ShowDownloadControls();
    co_return response;
}

bool LoginPageManager::HandleFailedDownload(const std::string& serial, const HttpResponse& response,
                                            std::string& mode) {
    Log::Error("Error: " + response.error);
    if (FileSystem::IsNoSpaceError(response.error)) {
        // A part that filled the device is no help to a resume: it goes, and the stored guide
        // is not opened in silence over the failure.
        DeleteDownloads(storagePath);
        StaticVariables::ShowToastMessage(texts::NotEnoughSpace(Language()));
        return true;
    }
    // Otherwise the part received so far stays in "Downloads" for the next attempt to resume.
    if (FileSystem::IsDirectory(GuideDirectory(storagePath, "offline", serial))) {
        currentPath = GuideDirectory(storagePath, "offline", serial);
        mode = "offline";
    } else {
        StaticVariables::ShowToastMessage(texts::OfflineUnavailable(Language()));
    }
    return false;
}

Status LoginPageManager::CheckGuideAnswer(const HttpResponse& response,
                                          const std::string& message) const {
    if (!message.empty()) {
        // A JSON answer instead of a package: like a damaged archive.
        return Status::Error("the answer is not a guide package: " + message);
    }
    return CheckPackageAnswer(response);
}

Task<bool> LoginPageManager::InstallGuidePackage(std::string serial, std::string mode,
                                                 HttpResponse response) {
    bool told = false;
    std::string message = MessageOf(SmallBody(response));
    if (!message.empty())
        Log::Info(message);
    bool hasBody = !response.body.empty() || response.fileBytes > 0;
    if (message == "Invalid API_KEY") {
        StaticVariables::ShowToastMessage(message);
        Log::Info(message);
    } else if (hasBody) {
        std::string archive = storagePath + "Downloads/" + serial + ".zip";
        std::string target = storagePath + mode + "/";
        Status installed = CheckGuideAnswer(response, message);
        if (installed) {
            zipit zipperCopy = zipper ? *zipper : ownZipper_;
            Pending<Status> unpacking =
                RunInBackground<Status>([zipperCopy, archive, target, serial] {
                    return GuideInstaller::Install(zipperCopy, archive, target, serial);
                });
            installed = co_await unpacking;
        }
        if (installed) {
            AppServices::Prefs().SetString("lastDate_" + serial, UtcDateTextNow());
            currentPath = GuideDirectory(storagePath, mode, serial);
        } else {
            Log::Error("Error unzipping " + serial + ".zip: " + installed.error());
            // The message names what happened and stays for its time on screen; the
            // connection was fine, so "not found" would only mislead.
            StaticVariables::ShowToastMessage(FileSystem::IsNoSpaceError(installed.error())
                                                  ? texts::NotEnoughSpace(Language())
                                                  : texts::UnpackingFailed(Language()));
            told = true;
        }
    }
    DeleteDownloads(storagePath);
    co_return told;
}

void LoginPageManager::OnDestroy() {
    HttpClient* http = AppServices::Http();
    if (http && activeDownload_ != 0)
        http->Cancel(activeDownload_);
}

bool LoginPageManager::StopGuideDownload() {
    HttpClient* http = AppServices::Http();
    if (!http || activeDownload_ == 0)
        return false;
    Log::Info("The guide download stops: the stored copy is opened");
    downloadStopped_ = true;
    http->Cancel(activeDownload_);
    activeDownload_ = 0;
    return true;
}

bool LoginPageManager::CancelGuideDownload() {
    HttpClient* http = AppServices::Http();
    if (!http || activeDownload_ == 0)
        return false;
    Log::Info("The guide download is cancelled; the part received stays for a later resume");
    downloadStopped_ = true;
    http->Cancel(activeDownload_);
    activeDownload_ = 0;
    if (loadingIcon)
        loadingIcon->SetActive(false);
    if (onlineOfflineSelectionBox)
        onlineOfflineSelectionBox->SetActive(false);
    return true;
}

void LoginPageManager::EndGuideLoad(const std::string& serial, const std::string& mode, bool told) {
    if (!currentPath.empty()) {
        OpenLocalGuide(serial, mode);
        return;
    }
    if (loadingIcon)
        loadingIcon->SetActive(false);
    if (!told)
        StaticVariables::ShowToastMessage(texts::InstructionsNotFound(Language()));
}

void LoginPageManager::OpenLocalGuide(const std::string& serial, const std::string& mode) {
    currentPath = GuideDirectory(storagePath, mode, serial);
    StaticVariables::currentPath = currentPath;
    StaticVariables::currentMode = mode;
    StaticVariables::pageHistory.push("Login");
    AppServices::Prefs().SetString("lastSerial", serial);
    if (fader)
        fader->LoadScene("GuideStartPage");
}

void LoginPageManager::DeleteDownloads(const std::string& root) {
    auto files = FileSystem::ListFiles(root + "Downloads/", "*");
    if (!files)
        return;
    for (const auto& file : *files) {
        std::error_code ec;
        fsys::remove(file, ec);
        if (ec) {
            Log::Error("Could not delete downloads");
            return;
        }
    }
}

Status LoginPageManager::DeleteSubDirectories(const std::string& directory) {
    return GuideInstaller::DeleteSubDirectories(directory);
}

}  // namespace vireon
