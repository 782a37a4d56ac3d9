/*
 * Couples a pending HTTP response with a frame-time budget. Each constructor either starts a
 * download or adopts one already started, and Wait then repeats KeepWaiting until it returns
 * false. Only downloads to a file store a request id, and CancelDownload depends on that id.
 */
#include "platform/net/timeout_www.h"

#include "platform/runtime/clock.h"

namespace vireon {

TimeoutWWW::TimeoutWWW(HttpClient& http, const Clock& clock, const std::string& url, float timeout)
    : timeout(timeout), http_(&http), clock_(clock), pending_(http.SimpleDownload(url)) {}

TimeoutWWW::TimeoutWWW(HttpClient& http, const Clock& clock, const std::string& url, float timeout,
                       const std::filesystem::path& file)
    : timeout(timeout), http_(&http), clock_(clock) {
    // Assets carry no digest to check against: none is computed.
    FileDownload download = http.DownloadToFile(url, file, HttpRequestStyle::SimpleDownload, false);
    pending_ = download.result;
    fileDownload_ = download.id;
}

TimeoutWWW::TimeoutWWW(HttpClient& http, const Clock& clock, const FileDownload& download,
                       float timeout)
    : timeout(timeout),
      http_(&http),
      clock_(clock),
      pending_(download.result),
      fileDownload_(download.id) {}

TimeoutWWW::TimeoutWWW(HttpClient& http, const Clock& clock, Pending<HttpResponse> pending,
                       float timeout)
    : timeout(timeout), http_(&http), clock_(clock), pending_(std::move(pending)) {}

TimeoutWWW TimeoutWWW::InTurn(HttpClient& http, const Clock& clock, const std::string& url,
                              float timeout) {
    // This goes through the constructor that takes a bare Pending, so no id is kept and
    // CancelDownload does nothing for it.
    return TimeoutWWW(http, clock, http.SimpleDownloadInTurn(url), timeout);
}

void TimeoutWWW::CancelDownload() {
    if (fileDownload_ != 0 && !pending_.Done())
        http_->Cancel(fileDownload_);
}

bool TimeoutWWW::KeepWaiting() {
    // The budget is tested before the frame is added and before completion. With a timeout of 1.0
    // and frames of 0.5, three checks raise elapsedTime to 1.5 and the fourth times out, even if
    // the download has completed by then.
    if (elapsedTime > timeout) {
        TimedOut = true;
        return false;
    }
    elapsedTime += static_cast<float>(clock_.DeltaTime());
    return !pending_.Done();
}

detail::WaitAwaiter TimeoutWWW::Wait() {
    return Until([this] { return !KeepWaiting(); });
}

}  // namespace vireon
