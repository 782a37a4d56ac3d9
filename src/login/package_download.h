// The download of a package archive (a guide, a general-instructions package) as every screen
// that fetches one does it: streamed to a file by the HTTP client (which resumes a part left by
// an interrupted attempt), with its progress on screen as a bar and "12.3 / 48.0 Mb", and judged
// afterwards by one rule of what counts as a complete package.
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

// The on-screen progress of a download; any part may be absent.
struct DownloadProgressView {
    Element* panel = nullptr;
    Slider* bar = nullptr;
    Text* label = nullptr;

    // Shows the panel at zero, or hides it.
    void Show(bool visible) const;
    void Update(const DownloadProgress& progress) const;
};

// Downloads `url` into `file`, updating `view` each frame, and leaves the answer in `response`
// (which the awaiting task owns). The view is shown while the download runs. When `id` is
// given, it holds the download's id while it runs, for HttpClient::Cancel.
Task DownloadPackage(HttpClient& http, std::string url, std::filesystem::path file,
                     DownloadProgressView view, HttpResponse& response,
                     HttpRequestId* id = nullptr);

// Whether a finished download holds a complete package: a status of 200-299, a non-empty file
// and, when the server announced one, the same SHA-256. The error says which rule failed.
Status CheckPackageAnswer(const HttpResponse& response);

}  // namespace vireon
