// The login page's download and installation of a guide. When the guide server offers a
// manifest for the serial, only the objects the device lacks are fetched into the area's
// staging directory, the rest is taken from an installed guide, and the tree goes through the
// installer's swap (FetchGuideObjects, InstallGuideObjects); the "release/" package is fetched
// instead when that moves fewer bytes (a first install, an update that changes most of the
// guide) and from a server without manifests (FetchGuidePackage, InstallGuidePackage). Either
// way the answer is checked (SHA-256 of the package or of every object), a failure leaves the
// old guide as it was, and the guide opens or the user is told why not (EndGuideLoad).
//
// One download runs at a time; while it streams it can be stopped, and what came stays (the
// package's part in "Downloads/", the objects in staging) for a later resume. A download that
// breaks off after bytes came (the connection cut) says so, keeps its progress on screen and
// continues by itself once the connectivity probe succeeds again (WaitForConnection).
//
// Part of LoginPageManager, which owns it, runs its tasks and holds the elements it updates. UI
// thread only; the downloads run in the HTTP client, the file work on the background worker.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "acquisition/guide_update.h"
#include "acquisition/package_download.h"
#include "platform/net/http_response.h"
#include "platform/runtime/result.h"
#include "platform/runtime/task.h"

namespace vireon {

class HttpClient;
class LoginPageManager;
struct InstallResult;

class GuideLoad {
public:
    // How often the connection is tried again while an interrupted download waits for it.
    static constexpr double kReconnectCheckSeconds = 2.0;
    // Attempts in a row that fail before any byte comes, after an interruption, before the
    // download gives up as though the server were out of reach.
    static constexpr int kAttemptsWithoutProgress = 3;

    explicit GuideLoad(LoginPageManager& page);

    // Downloads, installs and opens the guide of `serial` in the online or the offline area.
    Task<> StartGuideLoad(bool online, std::string serial);
    void DeleteDownloads(const std::string& root);

    // A download runs, or its guide is being installed.
    bool Downloading() const { return downloading_; }
    // The download is still streaming or waits for the connection, so it can be stopped.
    bool Cancellable() const {
        return downloading_ && (activeDownload_ != 0 || objects_.Running() || waiting_);
    }
    // An interrupted download waits for the connection to return.
    bool WaitingForConnection() const { return waiting_; }
    // Stop the streaming download: the user opened the stored copy instead, or cancelled.
    // Nothing is installed or opened. False when there is none to stop.
    bool StopGuideDownload();
    bool CancelGuideDownload();
    // The page goes: a download still running ends with it, like the task it belongs to.
    void Abandon();

private:
    // How one attempt at fetching ended.
    struct Attempt {
        enum class End : std::uint8_t {
            Done = 0,         // the guide is installed (currentPath set) or the user was told
            Interrupted = 1,  // broke off; what came is kept for the next attempt
            Unreachable = 2,  // failed before any byte came
            Stopped = 3,
            ToPackage = 4,  // the objects could not be had: the package instead
        };
        End end = End::Done;
        bool told = false;
        DownloadProgress last;
        HttpResponse failure;  // the transport error of Unreachable
    };

    DownloadProgressView ProgressView() const;
    Task<Attempt> FetchGuidePackage(HttpClient& http, std::string serial, std::string mode,
                                    std::shared_ptr<const UpdatePlan> plan);
    Task<Attempt> FetchGuideObjects(HttpClient& http, std::shared_ptr<const UpdatePlan> plan);
    // Waits, showing why, until the connectivity probe succeeds; false when the download was
    // stopped meanwhile.
    Task<bool> WaitForConnection(DownloadProgress last);
    // What a download that could not reach the server leads to (true when the user was told
    // exactly why).
    bool HandleFailedDownload(const std::string& serial, const HttpResponse& response,
                              std::string& mode);
    Status CheckGuideAnswer(const HttpResponse& response, const std::string& message) const;
    Task<bool> InstallGuidePackage(std::string serial, std::string mode, HttpResponse response,
                                   std::shared_ptr<const UpdatePlan> plan);
    // The guide's path when the installation worked, else the message that says why; true
    // when the user was told.
    bool FinishInstallation(const std::string& serial, const std::string& mode,
                            const InstallResult& installed);
    void EndGuideLoad(const std::string& serial, const std::string& mode, bool told);
    bool Stop(const char* why);

    LoginPageManager& page_;
    // The size the selection box showed for the chosen copy, in megabytes (negative: none):
    // the download's total until the server sends its own.
    double expectedDownloadMb_ = -1;
    // A guide download is running; a second press of the open button waits for it to end.
    bool downloading_ = false;
    // The running package download, for stopping it (0 when none), the running object
    // downloads, and that the download was stopped.
    std::uint64_t activeDownload_ = 0;
    ObjectFetch objects_;
    bool downloadStopped_ = false;
    // An interrupted download waits for the connection.
    bool waiting_ = false;
};

}  // namespace vireon
