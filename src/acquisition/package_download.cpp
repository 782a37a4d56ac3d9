#include "acquisition/package_download.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/localized.h"
#include "platform/net/http_client.h"
#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/widgets.h"

namespace vireon {

void DownloadProgressView::Show(bool visible) const {
    if (panel)
        panel->SetActive(visible);
    if (visible)
        Update(DownloadProgress{});
}

void DownloadProgressView::Update(const DownloadProgress& progress, double secondsLeft) const {
    std::int64_t total = progress.totalBytes > 0 ? progress.totalBytes : expectedBytes;
    if (bar && total > 0) {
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

std::string ProgressLabel(std::uint64_t received, std::int64_t total) {
    char buffer[64];
    double mb = static_cast<double>(received) / (1024.0 * 1024.0);
    if (total >= 0) {
        std::snprintf(buffer, sizeof buffer, "%.1f / %.1f Mb", mb,
                      static_cast<double>(total) / (1024.0 * 1024.0));
    } else {
        std::snprintf(buffer, sizeof buffer, "%.1f / ? Mb", mb);
    }
    return buffer;
}

std::string ProgressLabel(const std::string& l, std::uint64_t received, std::int64_t total,
                          double secondsLeft) {
    std::string amounts = ProgressLabel(received, total);
    if (total <= 0)
        return amounts;
    auto percent = std::min<std::uint64_t>(100, received * 100 / static_cast<std::uint64_t>(total));
    std::string text = std::to_string(percent) + " % · " + amounts;
    if (secondsLeft < 0)
        return text;
    // Whole seconds under a minute, whole minutes (rounded up) above.
    auto seconds = static_cast<long>(std::ceil(secondsLeft));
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
    double rate = static_cast<double>(received - startBytes) / elapsed;
    double left = static_cast<double>(total) - static_cast<double>(received);
    return std::max(0.0, left / rate);
}

Task<HttpResponse> DownloadPackage(FileDownload download, DownloadProgressView view) {
    DrawRateLimit drawing(kProgressDrawsPerSecond);
    view.Show(true);
    // The rate is measured from the first progress seen, which counts a part kept from an
    // earlier attempt: only the bytes of this attempt make the rate.
    double startTime = -1;
    std::uint64_t startBytes = 0;
    while (!download.result.Done()) {
        if (download.progress) {
            const DownloadProgress& progress = *download.progress;
            double now = FrameLoop::Current() ? FrameLoop::Current()->clock().Now() : 0;
            if (startTime < 0) {
                startTime = now;
                startBytes = progress.bytesReceived;
            }
            std::int64_t total = progress.totalBytes > 0 ? progress.totalBytes : view.expectedBytes;
            view.Update(progress, EstimateSecondsLeft(startTime, startBytes, now,
                                                      progress.bytesReceived, total));
        }
        co_await NextFrame();
    }
    view.Show(false);
    HttpResponse response = co_await download.result;
    co_return response;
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
