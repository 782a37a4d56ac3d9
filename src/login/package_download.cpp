#include "login/package_download.h"

#include <algorithm>

#include "login/login_texts.h"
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
    // A size reported by the running download wins over the expected one; with neither known the
    // bar rests at 0.
    std::int64_t total = progress.totalBytes > 0 ? progress.totalBytes : expectedBytes;
    if (bar && total > 0) {
        // Capped at 1 because an expected size can turn out smaller than what arrives.
        bar->SetValueWithoutNotify(
            std::min(1.f, static_cast<float>(static_cast<double>(progress.bytesReceived) /
                                             static_cast<double>(total))));
    } else if (bar) {
        bar->SetValueWithoutNotify(0);
    }
    if (!label)
        return;
    label->text = language.empty()
                      ? login_texts::ProgressLabel(progress.bytesReceived, total)
                      : login_texts::ProgressLabel(language, progress.bytesReceived, total,
                                                   total > 0 ? secondsLeft : -1);
}

// Example: 2 MB at second 10 and 6 MB at second 14 give 1 MB/s, so a total of 12 MB leaves 6
// seconds.
double EstimateSecondsLeft(double startTime, std::uint64_t startBytes, double now,
                           std::uint64_t received, std::int64_t total) {
    double elapsed = now - startTime;
    // The last test also keeps the unsigned subtraction below from wrapping and the rate from
    // being zero.
    if (total <= 0 || elapsed < 1.0 || received <= startBytes)
        return -1;
    double rate = static_cast<double>(received - startBytes) / elapsed;
    double left = static_cast<double>(total) - static_cast<double>(received);
    // Clamped because a negative result would read as "no estimate" when more than the total has
    // come.
    return std::max(0.0, left / rate);
}

Task<HttpResponse> DownloadPackage(FileDownload download, DownloadProgressView view) {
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
    // Without an announced hash, status and size alone decide.
    if (!response.announcedSha256.empty() && response.announcedSha256 != response.fileSha256)
        return Status::Error("the package's SHA-256 does not match the server's");
    return Status::Ok();
}

}  // namespace vireon
