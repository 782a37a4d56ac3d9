#include "login/guide_load.h"

#include <nlohmann/json.hpp>

#include <filesystem>

#include "acquisition/guide_installer.h"
#include "acquisition/package_download.h"
#include "core/app_services.h"
#include "core/preference_keys.h"
#include "core/static_variables.h"
#include "login/login_page_manager.h"
#include "login/login_texts.h"
#include "platform/net/guide_server_url.h"
#include "platform/net/http_client.h"
#include "platform/runtime/background.h"
#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"
#include "platform/storage/preferences.h"
#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"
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

GuideLoad::GuideLoad(LoginPageManager& page) : page_(page) {}

Task<> GuideLoad::StartGuideLoad(bool online, std::string serial) {
    std::string mode = online ? "online" : "offline";
    HttpClient* http = AppServices::Http();
    if (!http)
        co_return;
    // One download at a time: two would write the same file in "Downloads".
    // The box's close sign and cancel button follow at once, in the frame the state changes.
    struct DownloadInProgress {
        GuideLoad& load;
        explicit DownloadInProgress(GuideLoad& l) : load(l) { load.downloading_ = true; }
        ~DownloadInProgress() {
            load.downloading_ = false;
            load.page_.ShowDownloadControls();
        }
    } inProgress(*this);

    expectedDownloadMb_ =
        online ? page_.guideCheck().onlineSizeMb() : page_.guideCheck().offlineSizeMb();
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

Task<HttpResponse> GuideLoad::FetchGuidePackage(HttpClient& http, std::string serial) {
    std::string url =
        UrlFor(StaticVariables::UrlBase(), "release/", {serial}, StaticVariables::ApiKey());
    DownloadProgressView view;
    view.panel = page_.downloadProgress;
    view.bar = page_.downloadProgressBar;
    view.label = page_.downloadProgressText;
    // The size the selection box showed stands in for the total until the server sends its own.
    if (expectedDownloadMb_ > 0)
        view.expectedBytes = static_cast<std::int64_t>(expectedDownloadMb_ * 1024 * 1024);
    view.language = page_.Language();
    FileDownload started =
        http.DownloadToFile(url, page_.storagePath + "Downloads/" + serial + ".zip");
    activeDownload_ = started.id;
    Task<HttpResponse> download = DownloadPackage(std::move(started), view);
    HttpResponse response = co_await download;
    activeDownload_ = 0;
    page_.ShowDownloadControls();
    co_return response;
}

bool GuideLoad::HandleFailedDownload(const std::string& serial, const HttpResponse& response,
                                     std::string& mode) {
    Log::Error("Error: " + response.error);
    if (FileSystem::IsNoSpaceError(response.error)) {
        // A part that filled the device is no help to a resume: it goes, and the stored guide
        // is not opened in silence over the failure.
        DeleteDownloads(page_.storagePath);
        StaticVariables::ShowToastMessage(texts::NotEnoughSpace(page_.Language()));
        return true;
    }
    // Otherwise the part received so far stays in "Downloads" for the next attempt to resume.
    if (FileSystem::IsDirectory(GuideDirectory(page_.storagePath, "offline", serial))) {
        page_.currentPath = GuideDirectory(page_.storagePath, "offline", serial);
        mode = "offline";
    } else {
        StaticVariables::ShowToastMessage(texts::OfflineUnavailable(page_.Language()));
    }
    return false;
}

Status GuideLoad::CheckGuideAnswer(const HttpResponse& response, const std::string& message) const {
    if (!message.empty()) {
        // A JSON answer instead of a package: like a damaged archive.
        return Status::Error("the answer is not a guide package: " + message);
    }
    return CheckPackageAnswer(response);
}

Task<bool> GuideLoad::InstallGuidePackage(std::string serial, std::string mode,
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
        std::string archive = page_.storagePath + "Downloads/" + serial + ".zip";
        std::string target = page_.storagePath + mode + "/";
        Status installed = CheckGuideAnswer(response, message);
        if (installed) {
            DrawRateLimit drawing(kProgressDrawsPerSecond);
            zipit zipperCopy = page_.zipper ? *page_.zipper : zipit();
            Pending<Status> unpacking =
                RunInBackground<Status>([zipperCopy, archive, target, serial] {
                    return GuideInstaller::Install(zipperCopy, archive, target, serial);
                });
            installed = co_await unpacking;
        }
        if (installed) {
            AppServices::Prefs().SetString(guide_keys::LastDate(serial), UtcDateTextNow());
            page_.currentPath = GuideDirectory(page_.storagePath, mode, serial);
        } else {
            Log::Error("Error unzipping " + serial + ".zip: " + installed.error());
            // The message names what happened and stays for its time on screen; the
            // connection was fine, so "not found" would only mislead.
            StaticVariables::ShowToastMessage(FileSystem::IsNoSpaceError(installed.error())
                                                  ? texts::NotEnoughSpace(page_.Language())
                                                  : texts::UnpackingFailed(page_.Language()));
            told = true;
        }
    }
    DeleteDownloads(page_.storagePath);
    co_return told;
}

bool GuideLoad::StopGuideDownload() {
    return Stop("The guide download stops: the stored copy is opened");
}

bool GuideLoad::CancelGuideDownload() {
    return Stop("The guide download is cancelled; the part received stays for a later resume");
}

bool GuideLoad::Stop(const char* why) {
    HttpClient* http = AppServices::Http();
    if (!http || activeDownload_ == 0)
        return false;
    Log::Info(why);
    downloadStopped_ = true;
    http->Cancel(activeDownload_);
    activeDownload_ = 0;
    return true;
}

void GuideLoad::Abandon() {
    HttpClient* http = AppServices::Http();
    if (http && activeDownload_ != 0)
        http->Cancel(activeDownload_);
}

void GuideLoad::EndGuideLoad(const std::string& serial, const std::string& mode, bool told) {
    if (!page_.currentPath.empty()) {
        page_.OpenLocalGuide(serial, mode);
        return;
    }
    if (page_.loadingIcon)
        page_.loadingIcon->SetActive(false);
    if (!told)
        StaticVariables::ShowToastMessage(texts::InstructionsNotFound(page_.Language()));
}

void GuideLoad::DeleteDownloads(const std::string& root) {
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

}  // namespace vireon
