// LoginPageManager, the download and installation of a guide package: "release/" + serial
// streams the package to "Downloads/", it is checked against the SHA-256 the server announced,
// unpacked into a staging directory inside the target area and only then put in the place of
// the guide the area held. A failed download or unpacking leaves the old guide as it was.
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
    if (!response.text.empty())
        return response.text;
    if (response.fileBytes == 0 || response.fileBytes > 64 * 1024)
        return "";
    auto text = FileSystem::ReadText(response.file);
    return text ? *text : "";
}

}  // namespace

Task LoginPageManager::StartGuideLoad(bool online, std::string serial) {
    std::string mode = online ? "online" : "offline";
    const std::string lang = Language();
    HttpClient* http = AppServices::Http();
    if (!http)
        co_return;
    // One download at a time: two would write the same file in "Downloads".
    struct DownloadInProgress {
        bool& running;
        explicit DownloadInProgress(bool& r) : running(r) { running = true; }
        ~DownloadInProgress() { running = false; }
    } inProgress(downloading_);

    std::string url =
        UrlFor(StaticVariables::UrlBase(), "release/", {serial}, StaticVariables::ApiKey());
    std::string archive = storagePath + "Downloads/" + serial + ".zip";
    HttpResponse response;
    Task download =
        DownloadPackage(*http, url, archive,
                        {downloadProgress, downloadProgressBar, downloadProgressText}, response);
    co_await download;

    if (response.transportError) {
        // The part received so far stays in "Downloads" for the next attempt to resume.
        Log::Error("Error: " + response.error);
        if (FileSystem::IsDirectory(GuideDirectory(storagePath, "offline", serial))) {
            currentPath = GuideDirectory(storagePath, "offline", serial);
            mode = "offline";
        } else {
            StaticVariables::ShowToastMessage(texts::OfflineUnavailable(lang));
        }
    } else {
        std::string message = MessageOf(SmallBody(response));
        if (!message.empty())
            Log::Info(message);
        bool hasBody = !response.text.empty() || response.fileBytes > 0;
        if (message == "Invalid API_KEY") {
            StaticVariables::ShowToastMessage(message);
            Log::Info(message);
        } else if (hasBody) {
            std::string target = storagePath + mode + "/";
            Status installed = Status::Ok();
            if (!message.empty()) {
                // A JSON answer instead of a package: like a damaged archive.
                installed = Status::Error("the answer is not a guide package: " + message);
            } else {
                installed = CheckPackageAnswer(response);
            }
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
                StaticVariables::ShowToastMessage(texts::UnpackingFailed(lang));
            }
        }
        DeleteDownloads(storagePath);
    }

    if (!currentPath.empty()) {
        OpenLocalGuide(serial, mode);
    } else {
        if (loadingIcon)
            loadingIcon->SetActive(false);
        StaticVariables::ShowToastMessage(texts::InstructionsNotFound(lang));
    }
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
