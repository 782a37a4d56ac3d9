#include "server/http_listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <microhttpd.h>
#include <spdlog/spdlog.h>

#include <cstdarg>
#include <cstring>

namespace vireon {

using Clock = std::chrono::steady_clock;

// Per connection: its socket and whether, and until when, a request head is awaited on it.
struct HttpListener::ConnectionState {
    int fd = -1;
    bool awaitingHead = true;
    bool dropped = false;
    Clock::time_point headDeadline;
};

// Per request: what the logger is told once the answer is done.
struct HttpListener::Exchange {
    ConnectionState* connection = nullptr;
    std::string target;
    std::optional<HttpRequest> request;
    int status = 0;
    std::uint64_t length = 0;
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

MHD_Result CountHeader(void* cls, MHD_ValueKind, const char*, const char*) {
    ++*static_cast<std::size_t*>(cls);
    return MHD_YES;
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
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        exchange->connection =
            info != nullptr ? static_cast<HttpListener::ConnectionState*>(info->socket_context)
                            : nullptr;
        return exchange;
    }

    static MHD_Result Answer(void* cls, MHD_Connection* connection, const char*, const char* method,
                             const char*, const char*, size_t* uploadSize, void** requestContext) {
        auto* listener = static_cast<HttpListener*>(cls);
        auto* exchange = static_cast<HttpListener::Exchange*>(*requestContext);
        if (exchange == nullptr) {
            return MHD_NO;
        }
        if (!exchange->request) {
            // The head is complete.
            if (exchange->connection != nullptr) {
                std::lock_guard lock(listener->mutex_);
                exchange->connection->awaitingHead = false;
            }
            exchange->request.emplace(connection, method, exchange->target,
                                      RemoteAddress(connection));
            // A request that announces a body is answered at once, without reading the body;
            // the library then closes the connection after the answer, as it must, since the
            // unread body cannot be taken for the next request. Any other request is answered
            // on the next call, once the library has seen the (empty) body: an answer queued
            // earlier would also end a kept-alive connection.
            bool hasBody = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                       "Content-Length") != nullptr ||
                           MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                       "Transfer-Encoding") != nullptr;
            if (!hasBody) {
                return MHD_YES;
            }
        } else if (*uploadSize != 0 || exchange->status != 0) {
            *uploadSize = 0;
            return MHD_YES;
        }

        HttpAnswer answer;
        std::size_t headers = 0;
        MHD_get_connection_values(connection, MHD_HEADER_KIND, CountHeader, &headers);
        if (headers > listener->options_.maxHeaders) {
            answer.status = 431;
            answer.body = R"({"message":"Too many header fields"})";
            answer.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
            answer.close = true;
        } else {
            try {
                answer = listener->handler_(*exchange->request);
            } catch (const std::exception& e) {
                spdlog::error("request failed: {}", e.what());
                answer = HttpAnswer{};
                answer.status = 500;
                answer.body = R"({"message":"Internal error"})";
                answer.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
            }
        }
        exchange->status = answer.status;
        exchange->length = answer.BodyLength();

        MHD_Response* response = nullptr;
        if (answer.file && answer.file->length > 0) {
            response = MHD_create_response_from_fd_at_offset64(
                answer.file->length, answer.file->fd, static_cast<int64_t>(answer.file->offset));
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

    static void EndRequest(void* cls, MHD_Connection*, void** requestContext,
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
    unsigned flags =
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_TURBO | MHD_USE_ERROR_LOG;
    if (ipv6) {
        flags |= MHD_USE_IPv6;
    }
    bool secure = !opts.certPem.empty();
    if (secure) {
        flags |= MHD_USE_TLS;
    }
    // The options are a variadic list; the TLS pair goes last, or is left out by ending the
    // list where it would begin.
    MHD_Daemon* daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &ListenerCallbacks::Answer, listener.get(),
        MHD_OPTION_SOCK_ADDR, reinterpret_cast<const sockaddr*>(&address),
        MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned>(opts.threads == 0 ? 1 : opts.threads),
        MHD_OPTION_LISTEN_BACKLOG_SIZE, opts.backlog, MHD_OPTION_CONNECTION_LIMIT,
        opts.maxConnections, MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned>(opts.idleTimeout.count()), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        opts.connectionMemory, MHD_OPTION_EXTERNAL_LOGGER, &ListenerCallbacks::Log, nullptr,
        MHD_OPTION_UNESCAPE_CALLBACK, &ListenerCallbacks::KeepEscapes, nullptr,
        MHD_OPTION_URI_LOG_CALLBACK, &ListenerCallbacks::BeginRequest, nullptr,
        MHD_OPTION_NOTIFY_COMPLETED, &ListenerCallbacks::EndRequest, listener.get(),
        MHD_OPTION_NOTIFY_CONNECTION, &ListenerCallbacks::NotifyConnection, listener.get(),
        secure ? MHD_OPTION_HTTPS_MEM_KEY : MHD_OPTION_END, opts.keyPem.c_str(),
        MHD_OPTION_HTTPS_MEM_CERT, opts.certPem.c_str(), MHD_OPTION_END);
    if (daemon == nullptr) {
        return Out::Error("cannot listen on " + opts.host + ":" + port +
                          (secure ? " (or the certificate and key are unusable)" : ""));
    }
    listener->daemon_ = daemon;
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
    listener->port_ = info != nullptr ? info->port : opts.port;
    listener->watcher_ = std::thread([raw = listener.get()] { raw->WatchHeaderDeadlines(); });
    return listener;
}

void HttpListener::WatchHeaderDeadlines() {
    // A second is fine-grained enough for a limit of tens of seconds.
    auto step = std::min<Clock::duration>(std::chrono::seconds(1), options_.headerTimeout / 4);
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, step);
        auto now = Clock::now();
        for (auto& [connection, state] : connections_) {
            if (state->awaitingHead && !state->dropped && now >= state->headDeadline &&
                state->fd >= 0) {
                // Shutting the socket down makes the library see the end of the stream and
                // close the connection on its own thread, as for any client that leaves.
                ::shutdown(state->fd, SHUT_RDWR);
                state->dropped = true;
            }
        }
    }
}

void HttpListener::Stop() {
    if (daemon_ == nullptr) {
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
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
}

}  // namespace vireon
