// One request inside the HTTP client's worker thread: its libcurl easy handle, the callbacks
// that receive headers and body, and the response being built. Private to HttpClient; every
// member is touched by the worker thread only, except `deliver` and `progress`, which are made
// on the UI thread before the transfer is handed over and are only ever run or written there
// (through the MainThreadQueue).
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/net/download_progress.h"
#include "platform/net/http_response.h"
#include "platform/net/http_settings.h"
#include "platform/net/stream_hasher.h"

namespace vireon {

struct HttpTlsTrust;

class HttpTransfer {
public:
    HttpTransfer(HttpRequestId id, std::string url, HttpRequestStyle style,
                 std::function<void(HttpResponse)> deliver);
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Makes this a download to `file`, resuming from the bytes already there. The validator
    // ("ETag") of the answer that began the file is kept with it (an extended attribute) and sent
    // as "If-Range" with the resume, so a package that changed since comes whole at once.
    // With sha256 the SHA-256 of the whole file is computed on the way.
    void StreamToFile(std::filesystem::path file, std::shared_ptr<DownloadProgress> progress,
                      bool sha256 = true);
    // A limit of this request's own on its body (0: only the settings' limit on bodies held
    // in memory): a body announced longer, or one that grows longer, ends the request.
    void LimitBody(std::uint64_t maxBytes) { maxOwnBody_ = maxBytes; }
    // Asks for the headers only (HEAD); the response carries the announced length.
    void HeadersOnly() { headOnly_ = true; }

    // Creates and configures the easy handle. Worker thread.
    Status Prepare(const HttpSettings& settings, const HttpTlsTrust* trust);
    CURL* Easy() const { return easy_; }
    HttpRequestId Id() const { return id_; }

    // Called when libcurl reports the transfer done. Returns true when the transfer should run
    // again from the start (the server refused the resume range); the caller re-adds it.
    bool Finish(CURLcode code);
    // Ends the transfer without an HTTP answer, with `reason` as its transport error.
    void Abort(const std::string& reason);
    // Posts the response (and the final progress) to the UI thread. Call once.
    void Deliver();
    // Posts a progress update when something changed and the last post is old enough (or when
    // forced). Worker thread.
    void PostProgress(bool force);
    // Lets a transfer that the receive limit paused go on once its bytes are within the limit.
    // Worker thread.
    void ResumeIfDue();

private:
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
    static int OnProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                          curl_off_t ulNow);
    // Called by libcurl just before it sends a request, on a new or a reused connection.
    static int OnRequestReady(void* self, char* remoteIp, char* localIp, int remotePort,
                              int localPort);
    // False when the average speed over the trickle window fell below the limit.
    bool FastEnough(std::int64_t received);
    // True (and paused) when `size` more bytes now would exceed the receive limit.
    bool OverReceiveRate(std::size_t size);
    // The ETag kept with the partial file, or "".
    std::string StoredValidator() const;
    std::size_t Header(std::string_view line);
    std::size_t Body(const char* data, std::size_t size);
    // Decides on the first body bytes where they go; false refuses the answer.
    bool BeginBody();
    // False (with the reason set) when a body of `bytes` is over this request's own limit.
    bool WithinOwnLimit(std::uint64_t bytes);
    bool OpenFile(bool append);
    void CloseFile();
    void ResetAnswer();

    HttpRequestId id_;
    std::string url_;
    std::string logUrl_;
    HttpRequestStyle style_;
    std::function<void(HttpResponse)> deliver_;
    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    std::uint64_t maxMemoryBody_ = 0;
    std::uint64_t maxOwnBody_ = 0;
    bool headOnly_ = false;

    HttpResponse response_;
    std::string statusReason_;
    std::string contentRange_;
    std::string etag_;
    std::string abortReason_;
    bool bodyStarted_ = false;
    bool bodyToFile_ = false;
    // A request went out and no answer has begun since: libcurl must not send it again.
    bool awaitingAnswer_ = false;

    // The trickle rule: bytes received at points in time, the oldest one at or just before the
    // start of the window.
    long trickleBytesPerSecond_ = 0;
    std::chrono::steady_clock::duration trickleWindow_{};
    std::chrono::steady_clock::time_point started_{};
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::int64_t>> received_;

    // The receive limit (0: none), the bytes let through since its start, and whether libcurl
    // holds a chunk back.
    std::int64_t receiveRate_ = 0;
    std::uint64_t rateBytes_ = 0;
    std::chrono::steady_clock::time_point rateStart_{};
    bool paused_ = false;

    // Download to a file.
    bool streamToFile_ = false;
    std::filesystem::path file_;
    int out_ = -1;  // the file's descriptor while a body goes to it
    std::uint64_t resumeOffset_ = 0;
    std::uint64_t fileBytes_ = 0;
    std::int64_t totalBytes_ = -1;
    bool restarted_ = false;
    StreamHasher hash_;  // hashes and writes the file on a thread of its own, beside the receipt
    bool hashFile_ = true;
    std::shared_ptr<DownloadProgress> progress_;
    std::chrono::steady_clock::time_point lastProgressPost_{};
    std::uint64_t postedBytes_ = 0;
    std::int64_t postedTotal_ = -2;
};

}  // namespace vireon
