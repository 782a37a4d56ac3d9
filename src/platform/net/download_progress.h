// Progress of a download to a file, as the UI thread sees it. The worker thread posts updates
// through the MainThreadQueue a few times a second, so reading these fields each frame needs no
// lock and always shows a consistent pair.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/net/http_response.h"
#include "platform/runtime/task.h"

namespace vireon {

using HttpRequestId = std::uint64_t;

struct DownloadProgress {
    // Bytes in the file so far, counting a part kept from an earlier attempt.
    std::uint64_t bytesReceived = 0;
    // Size of the whole file when the server said it, else -1.
    std::int64_t totalBytes = -1;
    bool finished = false;
};

// A started download to a file: its id for Cancel, the result to await, and its progress.
struct FileDownload {
    HttpRequestId id = 0;
    Pending<HttpResponse> result;
    std::shared_ptr<const DownloadProgress> progress;
};

}  // namespace vireon
