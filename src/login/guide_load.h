// The login page's download and installation of a guide package: "release/" + serial streams
// the package to "Downloads/" (FetchGuidePackage), it is checked against the SHA-256 the server
// announced and installed through the installer's swap (InstallGuidePackage), and the guide
// opens or the user is told why not (EndGuideLoad). A failed download or unpacking leaves the
// old guide as it was. One download runs at a time; while it streams it can be stopped, and the
// part received stays in "Downloads/" for a later resume.
//
// Part of LoginPageManager, which owns it, runs its tasks and holds the elements it updates. UI
// thread only; the download runs in the HTTP client and the unpacking on the background worker.
#pragma once

#include <cstdint>
#include <string>

#include "platform/net/http_response.h"
#include "platform/runtime/result.h"
#include "platform/runtime/task.h"

namespace vireon {

class HttpClient;
class LoginPageManager;

class GuideLoad {
public:
    explicit GuideLoad(LoginPageManager& page);

    // Downloads, installs and opens the guide of `serial` in the online or the offline area.
    Task<> StartGuideLoad(bool online, std::string serial);
    void DeleteDownloads(const std::string& root);

    // A download runs, or its package is being installed.
    bool Downloading() const { return downloading_; }
    // The download is still streaming, so it can be stopped.
    bool Cancellable() const { return downloading_ && activeDownload_ != 0; }
    // Stop the streaming download: the user opened the stored copy instead, or cancelled.
    // Nothing is installed or opened. False when there is none to stop.
    bool StopGuideDownload();
    bool CancelGuideDownload();
    // The page goes: a download still running ends with it, like the task it belongs to.
    void Abandon();

private:
    // The steps of StartGuideLoad: the download with its progress on screen; what a failed
    // download leads to (true when the user was told exactly why); the checks and the
    // installation of the answer (true when the user was told why it failed); the opening of
    // the guide or the closing message.
    Task<HttpResponse> FetchGuidePackage(HttpClient& http, std::string serial);
    bool HandleFailedDownload(const std::string& serial, const HttpResponse& response,
                              std::string& mode);
    Status CheckGuideAnswer(const HttpResponse& response, const std::string& message) const;
    Task<bool> InstallGuidePackage(std::string serial, std::string mode, HttpResponse response);
    void EndGuideLoad(const std::string& serial, const std::string& mode, bool told);
    bool Stop(const char* why);

    LoginPageManager& page_;
    // The size the selection box showed for the chosen copy, in megabytes (negative: none):
    // the download's total until the server sends its own.
    double expectedDownloadMb_ = -1;
    // A guide download is running; a second press of the open button waits for it to end.
    bool downloading_ = false;
    // The running guide download, for stopping it (0 when none), and that it was stopped.
    std::uint64_t activeDownload_ = 0;
    bool downloadStopped_ = false;
};

}  // namespace vireon
