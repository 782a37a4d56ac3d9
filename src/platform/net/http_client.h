// The app's HTTP client: GET requests over libcurl, run by one worker thread that drives a
// libcurl multi handle, so connections to the guide server are reused and no request ever
// blocks a frame.
//
// Requests are started on the UI thread and complete on it: the worker posts each finished
// response through the MainThreadQueue, where it completes the Pending that a task awaits:
//
//   Pending<HttpResponse> request = http.WebRequest(url);
//   HttpResponse response = co_await request;
//
// A request runs to its end even when the task that started it is gone; its result is then
// simply dropped. Downloads to a file can be cancelled by id.
//
// The two styles differ only in how the outcome is judged (see HttpRequestStyle). Addresses
// are percent-escaped where a path does not allow a character, HTTPS certificates are always
// verified, and redirects are followed only to HTTPS addresses.
//
// All public methods: UI thread only. Destroying the client stops the worker; requests still
// running then complete as transport errors ("Cancelled").
#pragma once

#include <atomic>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/download_progress.h"
#include "platform/net/http_response.h"
#include "platform/net/http_settings.h"
#include "platform/runtime/task.h"

namespace vireon {

class HttpTransfer;
struct HttpTlsTrust;

class HttpClient {
public:
    // The transport error of every request while the network is switched off.
    static constexpr const char* kNetworkUnreachable = "Network unreachable";
    static constexpr const char* kCancelled = "Cancelled";

    explicit HttpClient(HttpSettings settings = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // A GET whose HTTP status is not judged: only a transport failure sets `error`.
    Pending<HttpResponse> WebRequest(const std::string& url);
    // A GET whose status of 400 or more sets `error` to "CODE Reason".
    Pending<HttpResponse> SimpleDownload(const std::string& url);
    // A GET whose successful body is written to `file` instead of memory. When the file already
    // holds part of a body, the request asks for the rest (Range) and appends it when the server
    // answers 206; a 200 starts the file over. The response carries the announced and the
    // computed SHA-256 of the whole file; comparing them is the caller's decision. Without
    // sha256 no digest is computed (fileSha256 stays empty), for files that have none to check.
    FileDownload DownloadToFile(const std::string& url, const std::filesystem::path& file,
                                HttpRequestStyle style = HttpRequestStyle::WebRequest,
                                bool sha256 = true);
    // The same requests in turn: each runs only after every earlier request in turn has ended,
    // one at a time, and the worker starts the next one itself the moment the last ends, without
    // waiting for the UI thread. For a series of downloads asked for ahead, one after another
    // over one connection.
    Pending<HttpResponse> SimpleDownloadInTurn(const std::string& url);
    FileDownload DownloadToFileInTurn(const std::string& url, const std::filesystem::path& file,
                                      HttpRequestStyle style = HttpRequestStyle::WebRequest,
                                      bool sha256 = true, std::uint64_t maxBodyBytes = 0);
    // A simple download in turn whose body is held in memory, with its id for Cancel (the
    // result has no progress). With maxBodyBytes, a body announced or received longer ends the
    // request at once as a transport error "The answer is larger than N bytes" (the same limit
    // as DownloadToFileInTurn's); 0 leaves only the settings' limit.
    FileDownload SimpleDownloadInTurn(const std::string& url, std::uint64_t maxBodyBytes);
    // A HEAD request judged as a simple download: the status and the body's announced length
    // (HttpResponse::contentLength), without the body.
    Pending<HttpResponse> Head(const std::string& url);
    // The connectivity probe: a simple download of probeUrl; true when it reports no error.
    Pending<bool> CheckConnection(const std::string& probeUrl);

    // Ends a running request at once as a transport error "Cancelled"; a downloaded part stays
    // in its file for a later resume. An id that already finished is ignored.
    void Cancel(HttpRequestId id);

    // The device's connection, switchable for tests and flows. While it is off every request,
    // running or new, fails at once with the transport error "Network unreachable".
    void SetNetworkAvailable(bool available);
    bool NetworkReachable() const { return networkAvailable_; }

    const HttpSettings& Settings() const { return settings_; }

private:
    struct Command {
        enum class Kind : std::uint8_t { Start = 0, Cancel = 1, AbortAll = 2 };
        Kind kind;
        std::unique_ptr<HttpTransfer> transfer;
        HttpRequestId id = 0;
        bool inTurn = false;
    };

    Pending<HttpResponse> Request(const std::string& url, HttpRequestStyle style, bool inTurn);
    FileDownload ToFile(const std::string& url, const std::filesystem::path& file,
                        HttpRequestStyle style, bool sha256, bool inTurn,
                        std::uint64_t maxBodyBytes);
    HttpRequestId Submit(std::unique_ptr<HttpTransfer> transfer, bool inTurn = false);
    void Start(std::unique_ptr<HttpTransfer> transfer);
    // Starts the next request in turn when none is running. Worker thread.
    void StartNextInTurn();
    void Send(Command command);
    void Run();
    void TakeCommands();
    void FinishDone();
    void End(HttpTransfer* transfer, const std::string& reason);

    HttpSettings settings_;
    std::shared_ptr<HttpTlsTrust> trust_;  // made and used by the worker thread
    bool networkAvailable_ = true;
    HttpRequestId nextId_ = 1;

    // Shared between the UI thread and the worker.
    std::mutex mutex_;
    std::deque<Command> commands_;
    std::atomic<bool> stop_{false};
    void* multi_ = nullptr;  // CURLM*, kept opaque so users of this header need no curl.h

    // Worker thread only.
    std::vector<std::unique_ptr<HttpTransfer>> running_;
    std::deque<std::unique_ptr<HttpTransfer>> waitingTurn_;
    HttpRequestId runningInTurn_ = 0;  // 0: no request in turn is running
    std::thread worker_;
};

}  // namespace vireon
