// The download of a package archive (a guide, a general-instructions package) as every screen
// that fetches one does it: streamed to a file by the HTTP client (which resumes a part left by
// an interrupted attempt), with its progress on screen as a bar and "35 % · 12.3 / 48 Mb · about
// 20 s left", and judged afterwards by one rule of what counts as a complete package. The
// update of a guide from its objects shows its progress the same way.
//
// UI thread only.
#pragma once

#include <filesystem>
#include <string>

#include "platform/net/download_progress.h"
#include "platform/net/http_response.h"
#include "platform/runtime/result.h"
#include "platform/runtime/task.h"

namespace vireon {

class Element;
class HttpClient;
class Slider;
class Text;

// The on-screen progress of a download; any part may be absent. With `expectedBytes` (the
// size the server announced before the download, -1 unknown) the total shows from the start,
// and with `language` the label gives the share done and the time left:
// "35 % · 0.5 / 1.4 Mb · about 20 s left".
struct DownloadProgressView {
    Element* panel = nullptr;
    Slider* bar = nullptr;
    Text* label = nullptr;
    std::int64_t expectedBytes = -1;
    std::string language;

    // Shows the panel, at zero when it was hidden (a download that continues keeps what it
    // showed), or hides it.
    void Show(bool visible) const;
    // `secondsLeft` is negative while the time left cannot be estimated yet.
    void Update(const DownloadProgress& progress, double secondsLeft = -1) const;
    // The download stopped with the connection and continues when it returns: the progress so
    // far stays, with "waiting for the connection" in place of the time left.
    void ShowWaiting(const DownloadProgress& progress) const;
};

// The download's progress as "12.3 / 48 Mb" (the total "?" when the server did not say it).
std::string ProgressLabel(std::uint64_t received, std::int64_t total);
// The same with the share done first and, when `secondsLeft` is not negative, the time left, in
// the three built-in languages: "35 % · 0.5 / 1.4 Mb · about 20 s left".
std::string ProgressLabel(const std::string& lang, std::uint64_t received, std::int64_t total,
                          double secondsLeft);
// "35 % · 0.5 / 1.4 Mb · waiting for the connection".
std::string WaitingProgressLabel(const std::string& lang, std::uint64_t received,
                                 std::int64_t total);

// The time a download still takes at the rate seen since `startBytes` were in the file at
// `startTime`; negative until a second has passed and bytes have come (no estimate yet).
double EstimateSecondsLeft(double startTime, std::uint64_t startBytes, double now,
                           std::uint64_t received, std::int64_t total);

// The time-left estimate of a download followed frame by frame. The rate is measured from the
// first progress seen, which counts what was there before (a part kept from an earlier
// attempt), so only the bytes of this attempt make the rate.
class DownloadRate {
public:
    // Notes the progress at the frame clock's time and gives the estimate.
    double SecondsLeft(std::uint64_t received, std::int64_t total);
    // Bytes came since the first progress seen.
    bool Received() const { return received_ > startBytes_; }

private:
    double startTime_ = -1;
    std::uint64_t startBytes_ = 0;
    std::uint64_t received_ = 0;
};

// A followed download's answer, and whether bytes came in this attempt (a cut after them is an
// interruption, one before them a server out of reach).
struct FollowedDownload {
    HttpResponse response;
    bool received = false;
    DownloadProgress last;
};

// How often a screen is drawn while a package downloads or installs: its bar and label change a
// few times a second that way, and the drawing leaves the cores to the transfer, the hash and
// the unpacking.
constexpr int kProgressDrawsPerSecond = 10;

// Follows a download to a file that the caller started (HttpClient::DownloadToFile, whose id
// the caller keeps for HttpClient::Cancel) to its end, updating `view` each frame, and gives
// the answer. The view is shown while the download runs and stays shown: the caller hides it,
// or shows it waiting for the connection. The screen is drawn at most kProgressDrawsPerSecond
// times a second meanwhile.
Task<FollowedDownload> DownloadPackage(FileDownload download, DownloadProgressView view);

// Whether a finished download holds a complete package: a status of 200-299, a non-empty file
// and, when the server announced one, the same SHA-256. The error says which rule failed.
Status CheckPackageAnswer(const HttpResponse& response);

}  // namespace vireon
