#include "server/http_listener.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <microhttpd.h>
#include <spdlog/spdlog.h>

#include <climits>
#include <cstdarg>
#include <cstring>

#include "platform/runtime/parallel.h"

namespace vireon {

using Clock = std::chrono::steady_clock;

// Per connection: its socket, and what the watcher needs to tell a slow client from a stalled
// one.
struct HttpListener::ConnectionState {
    int fd = -1;
    bool awaitingHead = true;
    bool dropped = false;
    Clock::time_point headDeadline;
    // While an answer is sent: the bytes in the socket's send queue when last looked at, and
    // when that figure last moved.
    int queued = -1;
    Clock::time_point movedAt;
};

// Per request: what the logger is told once the answer is done.
struct HttpListener::Exchange {
    ConnectionState* connection = nullptr;
    std::string target;
    // The target as the library holds it in its buffer, for the checks of raw bytes.
    const char* rawTarget = nullptr;
    std::optional<HttpRequest> request;
    int status = 0;
    std::uint64_t length = 0;
    int preparations = 0;
    bool refuse = false;
};

namespace {

std::string RemoteAddress(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (info == nullptr || info->client_addr == nullptr) {
        return "?";
    }
    char text[INET6_ADDRSTRLEN] = "?";
    const sockaddr* address = info->client_addr;
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
    } else if (address->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
    }
    return text;
}

HttpAnswer JsonAnswer(int status, const char* body, bool close) {
    HttpAnswer answer;
    answer.status = status;
    answer.body = body;
    answer.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    answer.close = close;
    return answer;
}

// What the head tells of itself, gathered from the library's parsed view.
struct HeadScan {
    std::size_t headers = 0;
    std::size_t contentLengths = 0;
    bool transferEncoding = false;
    bool host = false;
    // Where the next header line must begin.
    const char* expected = nullptr;
    std::string fault;
};

bool IsLineEnd(char c) {
    return c == '\0' || c == '\r' || c == '\n';
}

// Past the end of a line in the library's buffer: trailing blanks, then the line end (the
// library writes NULs over CR and LF).
const char* SkipLineEnd(const char* at) {
    while (*at == ' ' || *at == '\t') {
        ++at;
    }
    for (int i = 0; i < 2 && IsLineEnd(*at); ++i) {
        ++at;
    }
    return at;
}

// The library parses the head in place, one line after the other, and joins a line that starts
// with a blank to the header before it (obsolete line folding). So each header's name must
// begin exactly where the line before it ended, and the line after the last one must not start
// with a blank; anything else means lines were joined or a NUL cut a line short.
MHD_Result ScanHeader(void* cls, MHD_ValueKind, const char* key, size_t keySize, const char* value,
                      size_t valueSize) {
    auto* scan = static_cast<HeadScan*>(cls);
    ++scan->headers;
    if (!scan->fault.empty() || key == nullptr) {
        return MHD_YES;
    }
    if (strcasecmp(key, "Content-Length") == 0) {
        ++scan->contentLengths;
    }
    if (strcasecmp(key, "Transfer-Encoding") == 0) {
        scan->transferEncoding = true;
    }
    if (strcasecmp(key, "Host") == 0) {
        scan->host = true;
    }
    if (scan->expected == nullptr) {
        return MHD_YES;
    }
    if (key != scan->expected || value == nullptr || value < key + keySize ||
        value - (key + keySize) > 4096) {
        scan->fault = "a header line that is folded or cut by a NUL";
        return MHD_YES;
    }
    // Between the name and the value: the colon (or the NUL written over it) and blanks.
    const char* at = key + keySize;
    if (*at != '\0' && *at != ':') {
        scan->fault = "a header line that is folded or cut by a NUL";
        return MHD_YES;
    }
    for (++at; at < value; ++at) {
        if (*at != ' ' && *at != '\t') {
            scan->fault = "a header line that is folded or cut by a NUL";
            return MHD_YES;
        }
    }
    const char* end = value + valueSize;
    if (!IsLineEnd(*end) && *end != ' ' && *end != '\t') {
        scan->fault = "a header line that is folded or cut by a NUL";
        return MHD_YES;
    }
    scan->expected = SkipLineEnd(end);
    if (*scan->expected == ' ' || *scan->expected == '\t') {
        scan->fault = "a header folded over several lines";
    }
    return MHD_YES;
}

// Why a request head is refused with 400, or empty when it is fine. `rawTarget` points at the
// target in the library's buffer, `version` at the protocol version that follows it there.
std::string WhyMalformed(MHD_Connection* connection, const char* rawTarget, const char* version,
                         HeadScan& scan) {
    bool inBuffer = rawTarget != nullptr && version != nullptr && version > rawTarget &&
                    version - rawTarget <= 96 * 1024;
    if (rawTarget != nullptr) {
        // The target ends where the version begins; a NUL before that was sent by the client.
        std::size_t length =
            inBuffer ? static_cast<std::size_t>(version - rawTarget - 1) : std::strlen(rawTarget);
        for (std::size_t i = 0; i < length; ++i) {
            auto byte = static_cast<unsigned char>(rawTarget[i]);
            if (byte <= 0x20 || byte == 0x7F) {
                return byte == 0 ? "a NUL in the target"
                                 : "a blank or control character in the target";
            }
        }
    }
    if (inBuffer) {
        scan.expected = SkipLineEnd(version + std::strlen(version));
        if (*scan.expected == ' ' || *scan.expected == '\t') {
            return "a header folded over several lines";
        }
    }
    MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &ScanHeader, &scan);
    if (!scan.fault.empty()) {
        return scan.fault;
    }
    // The head ends with an empty line right after the last header line.
    if (scan.expected != nullptr && !IsLineEnd(*scan.expected)) {
        return "a header line cut by a NUL";
    }
    if (scan.contentLengths > 1) {
        return "Content-Length given twice";
    }
    if (scan.contentLengths == 1 && scan.transferEncoding) {
        return "Transfer-Encoding together with Content-Length";
    }
    if (version != nullptr && std::strcmp(version, "HTTP/1.1") == 0 && !scan.host) {
        return "an HTTP/1.1 request without Host";
    }
    return "";
}

// A body source's state for the library's reader callback.
struct SourceReader {
    std::shared_ptr<HttpBodySource> source;
    std::uint64_t offset = 0;

    static ssize_t Read(void* cls, uint64_t position, char* buffer, size_t max) {
        auto* reader = static_cast<SourceReader*>(cls);
        ssize_t got = reader->source->Read(reader->offset + position, buffer, max);
        if (got <= 0) {
            return MHD_CONTENT_READER_END_WITH_ERROR;
        }
        return got;
    }
    static void Free(void* cls) { delete static_cast<SourceReader*>(cls); }
};

// Keeps a source whose spans an answer is sent from alive until the library lets go of them.
void FreeSource(void* cls) {
    delete static_cast<std::shared_ptr<HttpBodySource>*>(cls);
}

MHD_Response* SourceResponse(const HttpAnswer& answer) {
    std::vector<HttpSpan> spans;
    // An answer of more vectors than one send may carry (IOV_MAX) aborts the library in the
    // middle of sending it ("Failed to destroy mutex"), taking the whole server down: a package
    // of a guide with a few thousand files. Such an answer is read through the callback.
    if (answer.source->Spans(answer.sourceOffset, answer.sourceLength, spans) &&
        spans.size() <= static_cast<std::size_t>(IOV_MAX)) {
        std::vector<MHD_IoVec> vectors;
        vectors.reserve(spans.size());
        for (const HttpSpan& span : spans) {
            if (span.size > 0) {
                vectors.push_back(MHD_IoVec{span.data, span.size});
            }
        }
        auto* holder = new std::shared_ptr<HttpBodySource>(answer.source);
        MHD_Response* response = MHD_create_response_from_iovec(
            vectors.data(), static_cast<unsigned>(vectors.size()), &FreeSource, holder);
        if (response == nullptr) {
            delete holder;
        }
        return response;
    }
    auto* reader = new SourceReader{answer.source, answer.sourceOffset};
    MHD_Response* response = MHD_create_response_from_callback(
        answer.sourceLength, 64 * 1024, &SourceReader::Read, reader, &SourceReader::Free);
    if (response == nullptr) {
        delete reader;
    }
    return response;
}

}  // namespace

std::optional<std::string> HttpRequest::Header(std::string_view name) const {
    const char* value =
        MHD_lookup_connection_value(connection_, MHD_HEADER_KIND, std::string(name).c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

// The library's callbacks, as static members of a friend so they reach the listener's state.
struct ListenerCallbacks {
    static void Log(void*, const char* format, va_list args) {
        char line[512];
        std::vsnprintf(line, sizeof line, format, args);
        std::size_t length = std::strlen(line);
        while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) {
            line[--length] = '\0';
        }
        spdlog::debug("http: {}", line);
    }

    // Keeps the path as it arrived: the guide API splits it before decoding each segment.
    static size_t KeepEscapes(void*, MHD_Connection*, char* text) { return std::strlen(text); }

    static void NotifyConnection(void* cls, MHD_Connection* connection, void** socketContext,
                                 MHD_ConnectionNotificationCode code) {
        auto* listener = static_cast<HttpListener*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* state = new HttpListener::ConnectionState;
            const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            state->fd = info != nullptr ? info->connect_fd : -1;
            state->headDeadline = Clock::now() + listener->options_.headerTimeout;
            *socketContext = state;
            std::lock_guard lock(listener->mutex_);
            listener->connections_[connection] = state;
            return;
        }
        // The library calls this before it closes the socket, so once the entry is gone under
        // the lock the watcher can no longer touch a descriptor that may be reused.
        auto* state = static_cast<HttpListener::ConnectionState*>(*socketContext);
        {
            std::lock_guard lock(listener->mutex_);
            listener->connections_.erase(connection);
        }
        delete state;
        *socketContext = nullptr;
    }

    static void* BeginRequest(void*, const char* uri, MHD_Connection* connection) {
        auto* exchange = new HttpListener::Exchange;
        exchange->target = uri != nullptr ? uri : "";
        exchange->rawTarget = uri;
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        exchange->connection =
            info != nullptr ? static_cast<HttpListener::ConnectionState*>(info->socket_context)
                            : nullptr;
        return exchange;
    }

    static MHD_Result Answer(void* cls, MHD_Connection* connection, const char*, const char* method,
                             const char* version, const char*, size_t* uploadSize,
                             void** requestContext) {
        auto* listener = static_cast<HttpListener*>(cls);
        auto* exchange = static_cast<HttpListener::Exchange*>(*requestContext);
        if (exchange == nullptr) {
            return MHD_NO;
        }
        HttpAnswer answer;
        bool answered = false;
        if (!exchange->request) {
            // The head is complete.
            HeadScan scan;
            std::string malformed = WhyMalformed(connection, exchange->rawTarget, version, scan);
            exchange->rawTarget = nullptr;
            exchange->request.emplace(connection, method, exchange->target,
                                      RemoteAddress(connection));
            if (exchange->connection != nullptr) {
                std::lock_guard lock(listener->mutex_);
                exchange->connection->awaitingHead = false;
                exchange->connection->queued = -1;
                exchange->connection->movedAt = Clock::now();
            }
            // While the answer is sent, the watcher judges whether the client still takes it.
            MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT, 0u);
            if (!malformed.empty()) {
                spdlog::debug("http: refused a request from {}: {}",
                              exchange->request->remoteAddress, malformed);
                answer = JsonAnswer(400, R"({"message":"Bad request"})", true);
                answered = true;
            } else if (scan.headers > listener->options_.maxHeaders) {
                answer = JsonAnswer(431, R"({"message":"Too many header fields"})", true);
                answered = true;
            } else if (scan.contentLengths == 0 && !scan.transferEncoding) {
                // Answered on the next call, once the library has seen the (empty) body: an
                // answer queued earlier would also end a kept-alive connection. A request that
                // announces a body is answered at once, without reading the body; the library
                // then closes the connection after the answer, as it must, since the unread body
                // cannot be taken for the next request.
                return MHD_YES;
            }
        } else if (*uploadSize != 0 || exchange->status != 0) {
            *uploadSize = 0;
            return MHD_YES;
        }

        if (!answered) {
            if (exchange->refuse) {
                answer = JsonAnswer(503, R"({"message":"Server stopping"})", true);
            } else {
                try {
                    answer = listener->handler_(*exchange->request);
                } catch (const std::exception& e) {
                    spdlog::error("request failed: {}", e.what());
                    answer = JsonAnswer(500, R"({"message":"Internal error"})", false);
                }
            }
            if (answer.prepare) {
                if (exchange->preparations >= 2) {
                    spdlog::error("a request still wanted preparing after two preparations");
                    answer = JsonAnswer(500, R"({"message":"Internal error"})", false);
                } else {
                    ++exchange->preparations;
                    // Suspended before the job is queued, so the job can never resume a
                    // connection that is not yet suspended.
                    MHD_suspend_connection(connection);
                    std::function<void()> prepare = std::move(answer.prepare);
                    bool queued = listener->Prepare([prepare, connection] {
                        try {
                            prepare();
                        } catch (const std::exception& e) {
                            spdlog::error("preparing an answer failed: {}", e.what());
                        }
                        MHD_resume_connection(connection);
                    });
                    if (!queued) {
                        exchange->refuse = true;
                        MHD_resume_connection(connection);
                    }
                    return MHD_YES;
                }
            }
        }
        exchange->status = answer.status;
        exchange->length = answer.BodyLength();

        MHD_Response* response = nullptr;
        if (answer.file && answer.file->length > 0) {
            response = MHD_create_response_from_fd_at_offset64(
                answer.file->length, answer.file->fd, static_cast<int64_t>(answer.file->offset));
        } else if (answer.source && answer.sourceLength > 0) {
            response = SourceResponse(answer);
        } else {
            if (answer.file) {
                ::close(answer.file->fd);
            }
            response = MHD_create_response_from_buffer(answer.body.size(), answer.body.data(),
                                                       MHD_RESPMEM_MUST_COPY);
        }
        if (response == nullptr) {
            return MHD_NO;
        }
        for (const auto& [name, value] : answer.headers) {
            MHD_add_response_header(response, name.c_str(), value.c_str());
        }
        if (answer.close) {
            MHD_add_response_header(response, "Connection", "close");
        }
        MHD_Result queued =
            MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
        MHD_destroy_response(response);
        return queued;
    }

    static void EndRequest(void* cls, MHD_Connection* connection, void** requestContext,
                           MHD_RequestTerminationCode) {
        auto* listener = static_cast<HttpListener*>(cls);
        auto* exchange = static_cast<HttpListener::Exchange*>(*requestContext);
        if (exchange == nullptr) {
            return;
        }
        if (exchange->request && listener->logger_) {
            listener->logger_(*exchange->request, exchange->status, exchange->length);
        }
        if (exchange->connection != nullptr) {
            // A kept-alive connection now waits for its next request head, on the same terms
            // as a new one.
            std::lock_guard lock(listener->mutex_);
            exchange->connection->awaitingHead = true;
            exchange->connection->headDeadline = Clock::now() + listener->options_.headerTimeout;
        }
        MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT,
                                  static_cast<unsigned>(listener->options_.idleTimeout.count()));
        delete exchange;
        *requestContext = nullptr;
    }
};

HttpListener::HttpListener(HttpListenerOptions options, Handler handler, Logger logger)
    : options_(std::move(options)), handler_(std::move(handler)), logger_(std::move(logger)) {}

HttpListener::~HttpListener() {
    Stop();
}

Result<std::unique_ptr<HttpListener>> HttpListener::Start(HttpListenerOptions options,
                                                          Handler handler, Logger logger) {
    using Out = Result<std::unique_ptr<HttpListener>>;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    std::string port = std::to_string(options.port);
    if (int error = getaddrinfo(options.host.c_str(), port.c_str(), &hints, &found); error != 0) {
        return Out::Error("cannot listen on " + options.host + ": " + gai_strerror(error));
    }
    sockaddr_storage address{};
    std::memcpy(&address, found->ai_addr, found->ai_addrlen);
    bool ipv6 = found->ai_family == AF_INET6;
    freeaddrinfo(found);

    std::unique_ptr<HttpListener> listener(
        new HttpListener(std::move(options), std::move(handler), std::move(logger)));
    const HttpListenerOptions& opts = listener->options_;
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_TURBO |
                     MHD_USE_ERROR_LOG | MHD_ALLOW_SUSPEND_RESUME;
    if (ipv6) {
        flags |= MHD_USE_IPv6;
    }
    bool secure = !opts.certPem.empty();
    if (secure) {
        flags |= MHD_USE_TLS;
    }
    for (std::size_t i = 0; i < std::max<std::size_t>(1, opts.preparationThreads); ++i) {
        listener->preparers_.emplace_back([raw = listener.get()] { raw->RunPreparations(); });
    }
    // The options are a variadic list; the TLS pair goes last, or is left out by ending the
    // list where it would begin. The library parses as leniently as it can (it would close the
    // connection without a word on a blank inside the target, and answer a missing Host with a
    // malformed page), so that WhyMalformed sees such heads and answers them 400 itself.
    MHD_Daemon* daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &ListenerCallbacks::Answer, listener.get(),
        MHD_OPTION_SOCK_ADDR, reinterpret_cast<const sockaddr*>(&address),
        MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned>(opts.threads == 0 ? 1 : opts.threads),
        MHD_OPTION_LISTEN_BACKLOG_SIZE, opts.backlog, MHD_OPTION_CONNECTION_LIMIT,
        opts.maxConnections, MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned>(opts.idleTimeout.count()), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        opts.connectionMemory, MHD_OPTION_STRICT_FOR_CLIENT, -1, MHD_OPTION_EXTERNAL_LOGGER,
        &ListenerCallbacks::Log, nullptr, MHD_OPTION_UNESCAPE_CALLBACK,
        &ListenerCallbacks::KeepEscapes, nullptr, MHD_OPTION_URI_LOG_CALLBACK,
        &ListenerCallbacks::BeginRequest, nullptr, MHD_OPTION_NOTIFY_COMPLETED,
        &ListenerCallbacks::EndRequest, listener.get(), MHD_OPTION_NOTIFY_CONNECTION,
        &ListenerCallbacks::NotifyConnection, listener.get(),
        secure ? MHD_OPTION_HTTPS_MEM_KEY : MHD_OPTION_END, opts.keyPem.c_str(),
        MHD_OPTION_HTTPS_MEM_CERT, opts.certPem.c_str(), MHD_OPTION_END);
    if (daemon == nullptr) {
        return Out::Error("cannot listen on " + opts.host + ":" + port +
                          (secure ? " (or the certificate and key are unusable)" : ""));
    }
    listener->daemon_ = daemon;
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
    listener->port_ = info != nullptr ? info->port : opts.port;
    listener->watcher_ = std::thread([raw = listener.get()] { raw->WatchConnections(); });
    return listener;
}

void HttpListener::WatchConnections() {
    // A second is fine-grained enough for limits of tens of seconds.
    auto step = std::min<Clock::duration>(
        std::chrono::seconds(1), std::min(options_.headerTimeout, options_.idleTimeout) / 4);
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, step);
        auto now = Clock::now();
        for (auto& [connection, state] : connections_) {
            if (state->dropped || state->fd < 0) {
                continue;
            }
            bool drop = false;
            if (state->awaitingHead) {
                drop = now >= state->headDeadline;
            } else {
                // Sending: the client takes bytes when the send queue shrinks (or the server
                // adds to it). An empty queue means the server itself is not writing.
                int queued = 0;
                if (::ioctl(state->fd, SIOCOUTQ, &queued) == 0) {
                    if (queued != state->queued) {
                        state->queued = queued;
                        state->movedAt = now;
                    } else if (queued > 0 && now - state->movedAt >= options_.idleTimeout) {
                        drop = true;
                    }
                }
            }
            if (drop) {
                // Shutting the socket down makes the library see the end of the stream and
                // close the connection on its own thread, as for any client that leaves.
                ::shutdown(state->fd, SHUT_RDWR);
                state->dropped = true;
            }
        }
    }
}

bool HttpListener::Prepare(std::function<void()> job) {
    {
        std::lock_guard lock(preparationMutex_);
        if (preparationsStopping_) {
            return false;
        }
        preparations_.push_back(std::move(job));
    }
    preparationWake_.notify_one();
    return true;
}

void HttpListener::RunPreparations() {
    // Preparations read and hash files for one request; the requests of everyone else come
    // first.
    YieldToRequestThreads();
    std::unique_lock lock(preparationMutex_);
    while (true) {
        preparationWake_.wait(lock,
                              [this] { return preparationsStopping_ || !preparations_.empty(); });
        if (preparations_.empty()) {
            return;
        }
        std::function<void()> job = std::move(preparations_.front());
        preparations_.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

void HttpListener::Stop() {
    if (daemon_ == nullptr && preparers_.empty()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (watcher_.joinable()) {
        watcher_.join();
    }
    // Every preparation queued still runs and resumes its connection before the library stops,
    // which must not find a connection suspended.
    {
        std::lock_guard lock(preparationMutex_);
        preparationsStopping_ = true;
    }
    preparationWake_.notify_all();
    for (std::thread& preparer : preparers_) {
        preparer.join();
    }
    preparers_.clear();
    if (daemon_ != nullptr) {
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
    }
}

}  // namespace vireon
