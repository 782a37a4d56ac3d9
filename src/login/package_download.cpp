#include "login/package_download.h"

#include "login/login_texts.h"
#include "platform/net/http_client.h"
#include "platform/ui/element.h"
#include "platform/ui/widgets.h"

namespace vireon {

void DownloadProgressView::Show(bool visible) const {
    if (panel)
        panel->SetActive(visible);
    if (visible)
        Update(DownloadProgress{});
}

void DownloadProgressView::Update(const DownloadProgress& progress) const {
    if (bar && progress.totalBytes > 0) {
        bar->SetValueWithoutNotify(static_cast<float>(static_cast<double>(progress.bytesReceived) /
                                                      static_cast<double>(progress.totalBytes)));
    } else if (bar) {
        bar->SetValueWithoutNotify(0);
    }
    if (label)
        label->text = login_texts::ProgressLabel(progress.bytesReceived, progress.totalBytes);
}

Task DownloadPackage(HttpClient& http, std::string url, std::filesystem::path file,
                     DownloadProgressView view, HttpResponse& response, HttpRequestId* id) {
    FileDownload download = http.DownloadToFile(url, file);
    if (id)
        *id = download.id;
    view.Show(true);
    while (!download.result.Done()) {
        if (download.progress)
            view.Update(*download.progress);
        co_await NextFrame();
    }
    view.Show(false);
    response = download.result.Value();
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
