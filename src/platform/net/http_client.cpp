/*
 * Runs HTTP requests on one worker thread that drives a libcurl multi handle. The public calls
 * wrap each request in an HttpTransfer whose callback completes the caller's Pending, and pass it
 * to the worker as a command through a queue guarded by mutex_. The worker takes commands, lets
 * libcurl move data, and delivers finished transfers. running_, waitingTurn_ and runningInTurn_
 * are touched only on that thread and so need no lock. Requests made "in turn" run one after
 * another, while the others start as soon as their command is taken.
 */
#include "platform/net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "platform/net/http_tls_trust.h"
#include "platform/net/http_transfer.h"
#include "platform/net/url_path_escape.h"
#include "platform/runtime/log.h"

namespace vireon {

namespace {

// How long the worker sleeps in libcurl when nothing happens; commands wake it at once, so
// this only bounds how late a time-out is noticed.
constexpr int kPollMs = 250;

CURLM* Multi(void* multi) {
    return static_cast<CURLM*>(multi);
}

}  // namespace

HttpClient::HttpClient(HttpSettings settings) : settings_(std::move(settings)) {
    static std::once_flag curlReady;
    // libcurl's global set-up must come before any other use of it, and happens once per process
    // however many clients are made.
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    multi_ = curl_multi_init();
    // Started last, because Run uses multi_ from its first line.
    worker_ = std::thread([this] { Run(); });
}

// The flag is set before the wake-up, so the worker sees it as soon as its poll returns. The join
// must precede the clean-up: on its way out Run still removes handles from multi_ and delivers the
// outstanding requests as cancelled.
HttpClient::~HttpClient() {
    stop_ = true;
    curl_multi_wakeup(Multi(multi_));
    worker_.join();
    curl_multi_cleanup(Multi(multi_));
}

Pending<HttpResponse> HttpClient::WebRequest(const std::string& url) {
    return Request(url, HttpRequestStyle::WebRequest, false);
}

Pending<HttpResponse> HttpClient::SimpleDownload(const std::string& url) {
    return Request(url, HttpRequestStyle::SimpleDownload, false);
}

Pending<HttpResponse> HttpClient::SimpleDownloadInTurn(const std::string& url) {
    return Request(url, HttpRequestStyle::SimpleDownload, true);
}

// Keeps the body in the response instead of a file, so `progress` stays null in the returned
// FileDownload; the id is there for Cancel.
FileDownload HttpClient::SimpleDownloadInTurn(const std::string& url, std::uint64_t maxBodyBytes) {
    FileDownload download;
    auto transfer = std::make_unique<HttpTransfer>(
        nextId_++, EscapeUrlPath(url), HttpRequestStyle::SimpleDownload,
        [result = download.result](HttpResponse response) {
            result.Complete(std::move(response));
        });
    transfer->LimitBody(maxBodyBytes);
    download.id = Submit(std::move(transfer), true);
    return download;
}

Pending<HttpResponse> HttpClient::Head(const std::string& url) {
    Pending<HttpResponse> result;
    auto transfer = std::make_unique<HttpTransfer>(
        nextId_++, EscapeUrlPath(url), HttpRequestStyle::SimpleDownload,
        [result](HttpResponse response) { result.Complete(std::move(response)); });
    // Options are set before Submit, which takes the transfer over and may hand it to the worker
    // at once.
    transfer->HeadersOnly();
    Submit(std::move(transfer));
    return result;
}

Pending<HttpResponse> HttpClient::Request(const std::string& url, HttpRequestStyle style,
                                          bool inTurn) {
    Pending<HttpResponse> result;
    Submit(std::make_unique<HttpTransfer>(
               nextId_++, EscapeUrlPath(url), style,
               [result](HttpResponse response) { result.Complete(std::move(response)); }),
           inTurn);
    return result;
}

FileDownload HttpClient::DownloadToFile(const std::string& url, const std::filesystem::path& file,
                                        HttpRequestStyle style, bool sha256) {
    return ToFile(url, file, style, sha256, false, 0);
}

FileDownload HttpClient::DownloadToFileInTurn(const std::string& url,
                                              const std::filesystem::path& file,
                                              HttpRequestStyle style, bool sha256,
                                              std::uint64_t maxBodyBytes) {
    return ToFile(url, file, style, sha256, true, maxBodyBytes);
}

// The progress object is shared: the transfer gets the writable pointer, the caller a const view
// that stays valid after the transfer is gone.
FileDownload HttpClient::ToFile(const std::string& url, const std::filesystem::path& file,
                                HttpRequestStyle style, bool sha256, bool inTurn,
                                std::uint64_t maxBodyBytes) {
    FileDownload download;
    auto progress = std::make_shared<DownloadProgress>();
    download.progress = progress;
    auto transfer = std::make_unique<HttpTransfer>(
        nextId_++, EscapeUrlPath(url), style, [result = download.result](HttpResponse response) {
            result.Complete(std::move(response));
        });
    transfer->StreamToFile(file, std::move(progress), sha256);
    transfer->LimitBody(maxBodyBytes);
    download.id = Submit(std::move(transfer), inTurn);
    return download;
}

Pending<bool> HttpClient::CheckConnection(const std::string& probeUrl) {
    Pending<bool> connected;
    Submit(std::make_unique<HttpTransfer>(
        nextId_++, EscapeUrlPath(probeUrl), HttpRequestStyle::SimpleDownload,
        [connected](HttpResponse response) { connected.Complete(response.error.empty()); }));
    return connected;
}

HttpRequestId HttpClient::Submit(std::unique_ptr<HttpTransfer> transfer, bool inTurn) {
    // Read now, since the transfer is moved away before the id is returned.
    HttpRequestId id = transfer->Id();
    if (!networkAvailable_) {
        // As on a device without a connection: the request fails at once, and the answer still
        // arrives through the queue like every other.
        transfer->Abort(kNetworkUnreachable);
        transfer->Deliver();
        return id;
    }
    Send({Command::Kind::Start, std::move(transfer), id, inTurn});
    return id;
}

void HttpClient::Cancel(HttpRequestId id) {
    Send({Command::Kind::Cancel, nullptr, id});
}

void HttpClient::SetNetworkAvailable(bool available) {
    if (networkAvailable_ == available)
        return;
    // Changed before AbortAll is queued: a request this thread submits afterwards is refused in
    // Submit, and one it queued earlier lies ahead of AbortAll and is ended by it.
    networkAvailable_ = available;
    Log::Info(available ? "Network switched on" : "Network switched off");
    if (!available)
        Send({Command::Kind::AbortAll, nullptr, 0});
}

void HttpClient::Send(Command command) {
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(std::move(command));
    }
    // Called after the lock is released, so the woken worker does not run into it. A wake-up sent
    // while the worker is busy is kept by libcurl and makes its next poll return at once.
    curl_multi_wakeup(Multi(multi_));
}

void HttpClient::Run() {
    CURLM* multi = Multi(multi_);
    // The certificates are read here, once for every connection of this client, so that
    // neither the start of the app nor each handshake pays for reading them.
    trust_ = HttpTlsTrust::Load(settings_.caFile);
    if (!trust_)
        Log::Warn("Could not make a certificate store; libcurl reads the certificates itself");
    else if (!trust_->extraError.empty())
        Log::Warn(trust_->extraError + "; trusting the system's certificates only");
    while (!stop_) {
        TakeCommands();
        int stillRunning = 0;
        curl_multi_perform(multi, &stillRunning);
        FinishDone();
        // Progress that arrived in a burst is posted late rather than lost, so a stalled
        // download still shows every byte it got.
        for (auto& transfer : running_)
            transfer->PostProgress(false);
        curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }
    // Requests queued just before the stop are taken in as well, then cancelled below, so their
    // callers get an answer too.
    TakeCommands();
    // End erases the transfer from running_, which is what finishes this loop. It starts no
    // successor, so the waiting requests are still in waitingTurn_ for the loop after it.
    while (!running_.empty())
        End(running_.back().get(), kCancelled);
    for (auto& waiting : waitingTurn_) {
        waiting->Abort(kCancelled);
        waiting->Deliver();
    }
    waitingTurn_.clear();
}

// Takes ownership: on success the transfer moves to running_, on failure it is delivered with an
// error and destroyed on return. Giving up the turn on failure lets the loop in StartNextInTurn go
// on to the next request.
void HttpClient::Start(std::unique_ptr<HttpTransfer> transfer) {
    Status prepared = transfer->Prepare(settings_, trust_.get());
    if (!prepared.ok() || curl_multi_add_handle(Multi(multi_), transfer->Easy()) != CURLM_OK) {
        transfer->Abort(prepared.ok() ? "Could not start the request" : prepared.error());
        transfer->Deliver();
        if (transfer->Id() == runningInTurn_)
            runningInTurn_ = 0;
        return;
    }
    running_.push_back(std::move(transfer));
}

void HttpClient::StartNextInTurn() {
    // A loop, because Start may fail and free the turn again. With requests 5, 6 and 7 waiting and
    // 5 failing to start, 6 gets the turn in the same call and 7 stays queued.
    while (runningInTurn_ == 0 && !waitingTurn_.empty()) {
        std::unique_ptr<HttpTransfer> next = std::move(waitingTurn_.front());
        waitingTurn_.pop_front();
        // Must be set before Start, which clears it on failure; set afterwards, the turn would
        // stay with a transfer that no longer exists.
        runningInTurn_ = next->Id();
        Start(std::move(next));
    }
}

void HttpClient::TakeCommands() {
    std::deque<Command> batch;
    {
        std::lock_guard lock(mutex_);
        // Swapping the queue out keeps the lock short: starting, aborting and delivering all
        // happen without it, so callers of Send are not held up.
        batch.swap(commands_);
    }
    for (Command& command : batch) {
        switch (command.kind) {
            case Command::Kind::Start:
                if (command.inTurn)
                    waitingTurn_.push_back(std::move(command.transfer));
                else
                    Start(std::move(command.transfer));
                break;
            // The id may be running or still waiting its turn. One that has already been delivered
            // is in neither list, and the command then does nothing.
            case Command::Kind::Cancel: {
                auto it = std::find_if(running_.begin(), running_.end(),
                                       [&](const auto& t) { return t->Id() == command.id; });
                if (it != running_.end()) {
                    // End erases the element `it` points to, so the iterator must not be used
                    // after this.
                    End(it->get(), kCancelled);
                    break;
                }
                auto waiting = std::find_if(waitingTurn_.begin(), waitingTurn_.end(),
                                            [&](const auto& t) { return t->Id() == command.id; });
                if (waiting != waitingTurn_.end()) {
                    (*waiting)->Abort(kCancelled);
                    (*waiting)->Deliver();
                    waitingTurn_.erase(waiting);
                }
                break;
            }
            case Command::Kind::AbortAll:
                // Running transfers go first, then the waiting ones, so nothing from before the
                // switch-off is left for StartNextInTurn below.
                while (!running_.empty())
                    End(running_.back().get(), kNetworkUnreachable);
                for (auto& waiting : waitingTurn_) {
                    waiting->Abort(kNetworkUnreachable);
                    waiting->Deliver();
                }
                waitingTurn_.clear();
                break;
        }
    }
    // Done after the whole batch, so a request in turn that is queued and cancelled within one
    // batch is dropped without being sent. It also refills a turn that a cancel has just freed.
    StartNextInTurn();
}

void HttpClient::FinishDone() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(Multi(multi_), &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        // The message does not survive removing its handle; copy what is needed first.
        CURL* easy = message->easy_handle;
        CURLcode code = message->data.result;
        // The handle has to leave the multi handle before it can be added again for another run or
        // freed with its transfer.
        curl_multi_remove_handle(Multi(multi_), easy);
        auto it = std::find_if(running_.begin(), running_.end(),
                               [easy](const auto& t) { return t->Easy() == easy; });
        if (it == running_.end())
            continue;
        // True asks for another run on the same handle. The transfer then stays in running_ and,
        // if it was sent in turn, keeps its turn, so no waiting request overtakes it.
        if ((*it)->Finish(code)) {
            if (curl_multi_add_handle(Multi(multi_), easy) == CURLM_OK)
                continue;
            (*it)->Abort("Could not restart the request");
        }
        (*it)->Deliver();
        // Compared before the erase, which destroys the transfer.
        if ((*it)->Id() == runningInTurn_)
            runningInTurn_ = 0;
        running_.erase(it);
        // The next request in turn goes out now, while the answer travels to the UI thread.
        StartNextInTurn();
    }
}

// Ends a running transfer early, with `reason` as its error. The handle is detached first and the
// erase comes last, because it destroys the transfer and leaves the caller's pointer dangling. The
// turn is only freed here; TakeCommands fills it again once its batch is done.
void HttpClient::End(HttpTransfer* transfer, const std::string& reason) {
    curl_multi_remove_handle(Multi(multi_), transfer->Easy());
    transfer->Abort(reason);
    transfer->Deliver();
    if (transfer->Id() == runningInTurn_)
        runningInTurn_ = 0;
    std::erase_if(running_, [transfer](const auto& t) { return t.get() == transfer; });
}

}  // namespace vireon
