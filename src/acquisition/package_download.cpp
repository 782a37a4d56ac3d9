/*
 * Follows a running download frame by frame and turns its byte counts into a bar, a label and an
 * estimate of the time left. DownloadPackage is the loop: it passes each frame's progress through
 * DownloadRate to the view, then collects the answer and the last figures for its caller. The
 * label functions build on one another, from the amounts to the share in front and the time or
 * waiting text behind. CheckPackageAnswer stands apart: the loop does not call it, so the caller
 * has to judge the answer.
 */
#include "acquisition/package_download.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/localized.h"
#include "core/size_label.h"
#include "platform/net/http_client.h"
#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/widgets.h"

namespace vireon {

void DownloadProgressView::Show(bool visible) const {
    bool wasShown = panel && panel->activeSelf();
    if (panel)
        panel->SetActive(visible);
    // Without a panel nothing counts as shown before, so every Show(true) sets the bar and label
    // back to zero.
    if (visible && !wasShown)
        Update(DownloadProgress{});
}

void DownloadProgressView::ShowWaiting(const DownloadProgress& progress) const {
    if (panel)
        panel->SetActive(true);
    if (!label)
        return;
    std::int64_t total = progress.totalBytes > 0 ? progress.totalBytes : expectedBytes;
    label->text = WaitingProgressLabel(language, progress.bytesReceived, total);
}

void DownloadProgressView::Update(const DownloadProgress& progress, double secondsLeft) const {
    std::int64_t total = progress.totalBytes > 0 ? progress.totalBytes : expectedBytes;
    if (bar && total > 0) {
        // Capped at a full bar, since more bytes can arrive than the expected size said.
        bar->SetValueWithoutNotify(
            std::min(1.f, static_cast<float>(static_cast<double>(progress.bytesReceived) /
                                             static_cast<double>(total))));
    } else if (bar) {
        bar->SetValueWithoutNotify(0);
    }
    if (!label)
        return;
    label->text = language.empty() ? ProgressLabel(progress.bytesReceived, total)
                                   : ProgressLabel(language, progress.bytesReceived, total,
                                                   total > 0 ? secondsLeft : -1);
}

// A total of 0 is printed as a known size here, while the share and the time left treat it as
// unknown because they would divide by it.
std::string ProgressLabel(std::uint64_t received, std::int64_t total) {
    return SizeLabelOfBytes(received) + " / " +
           (total >= 0 ? SizeLabelOfBytes(static_cast<std::uint64_t>(total)) : std::string("?")) +
           " Mb";
}

namespace {

// "35 % · " before the amounts when the total is known.
std::string ShareAndAmounts(std::uint64_t received, std::int64_t total) {
    std::string amounts = ProgressLabel(received, total);
    if (total <= 0)
        return amounts;
    // Multiplying before the whole-number division keeps the share from falling to 0, and rounding
    // down keeps 100 % for the end: 999 of 1000 bytes give 99.
    auto percent = std::min<std::uint64_t>(100, received * 100 / static_cast<std::uint64_t>(total));
    return std::to_string(percent) + " % · " + amounts;
}

}  // namespace

std::string WaitingProgressLabel(const std::string& l, std::uint64_t received, std::int64_t total) {
    return ShareAndAmounts(received, total) + " · " +
           ByLanguage(l, "odotetaan yhteyttä", "väntar på anslutningen",
                      "waiting for the connection");
}

std::string ProgressLabel(const std::string& l, std::uint64_t received, std::int64_t total,
                          double secondsLeft) {
    std::string text = ShareAndAmounts(received, total);
    if (total <= 0 || secondsLeft < 0)
        return text;
    // Whole seconds under a minute, whole minutes (rounded up) above.
    auto seconds = static_cast<long>(std::ceil(secondsLeft));
    // The seconds are already rounded up, so 59.2 s counts as 60 and reads "1 min", and 61 s gives
    // (61 + 59) / 60 = 2 min.
    std::string amount = seconds < 60 ? std::to_string(seconds) + " s"
                                      : std::to_string((seconds + 59) / 60) + " min";
    return text + " · " + ByLanguage(l, "noin ", "cirka ", "about ") + amount +
           ByLanguage(l, " jäljellä", " kvar", " left");
}

double EstimateSecondsLeft(double startTime, std::uint64_t startBytes, double now,
                           std::uint64_t received, std::int64_t total) {
    double elapsed = now - startTime;
    if (total <= 0 || elapsed < 1.0 || received <= startBytes)
        return -1;
    // With 2 MB there at the start and 6 MB after 4 seconds, the rate is 1 MB/s, and a total of 10
    // MB leaves 4 seconds.
    double rate = static_cast<double>(received - startBytes) / elapsed;
    double left = static_cast<double>(total) - static_cast<double>(received);
    // Held at 0 when more came than the total, because a negative result means that there is no
    // estimate.
    return std::max(0.0, left / rate);
}

double DownloadRate::SecondsLeft(std::uint64_t received, std::int64_t total) {
    // Without a frame loop the time stays 0, so no second ever passes and there is no estimate.
    double now = FrameLoop::Current() ? FrameLoop::Current()->clock().Now() : 0;
    // A negative start time means that no progress was seen yet; the first call fixes the time and
    // the bytes together.
    if (startTime_ < 0) {
        startTime_ = now;
        startBytes_ = received;
    }
    received_ = received;
    return EstimateSecondsLeft(startTime_, startBytes_, now, received, total);
}

Task<FollowedDownload> DownloadPackage(FileDownload download, DownloadProgressView view) {
    DrawRateLimit drawing(kProgressDrawsPerSecond);
    view.Show(true);
    DownloadRate rate;
    FollowedDownload followed;
    while (!download.result.Done()) {
        if (download.progress) {
            const DownloadProgress& progress = *download.progress;
            std::int64_t total = progress.totalBytes > 0 ? progress.totalBytes : view.expectedBytes;
            view.Update(progress, rate.SecondsLeft(progress.bytesReceived, total));
            followed.last = progress;
        }
        co_await NextFrame();
    }
    followed.response = co_await download.result;
    // The estimate returned here is dropped. The call is made for the byte count, so that bytes
    // that came after the loop's last look still count in Received().
    if (download.progress) {
        // The last figures come with the answer.
        rate.SecondsLeft(download.progress->bytesReceived, download.progress->totalBytes);
        followed.last = *download.progress;
    }
    followed.received = rate.Received();
    co_return followed;
}

Status CheckPackageAnswer(const HttpResponse& response) {
    if (response.status < 200 || response.status >= 300 || response.fileBytes == 0) {
        return Status::Error("the answer is not a package (status " +
                             std::to_string(response.status) + ")");
    }
    if (!response.announcedSha256.empty() && response.announcedSha256 != response.fileSha256)
        return Status::Error("the package's SHA-256 does not match the server's");
    return Status::Ok();
}

}  // namespace vireon
