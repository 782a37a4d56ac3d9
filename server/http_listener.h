// One HTTP or HTTPS listener over libmicrohttpd, event-driven: a small pool of threads, each
// serving many connections through epoll, so a slow client costs a socket and a little memory,
// never a thread.
//
// The listener knows nothing of guides. It hands every complete request head to a handler and
// sends back what the handler answers: a body held in memory, or a range of an open file (sent
// with sendfile on plain HTTP). What it enforces itself is what protects the process:
//   - a client that has not sent a request's head within `headerTimeout` of the connection's
//     start (or of the previous answer on a kept-alive connection) is dropped, however slowly
//     it trickles bytes;
//   - a connection on which nothing moves for `idleTimeout` (a client that reads nothing) is
//     dropped; a slow download that moves is never cut;
//   - a request head larger than the per-connection memory, or with more than `maxHeaders`
//     header lines, is answered 431 and the connection closed;
//   - the listen backlog is `backlog`.
// Pipelined requests are answered in order. HEAD gets the headers of GET without the body.
//
// The handler runs on the listener's threads, several at once; it must be thread-safe and
// should not block for long (it may read small files and build packages).
//
// Start binds before it returns (port 0 picks a free port, see port()); Stop (or the
// destructor) ends the listener and waits for its threads. Start and Stop belong to one owning
// thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/runtime/result.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace vireon {

// What the handler sees of a request.
class HttpRequest {
public:
    HttpRequest(MHD_Connection* connection, std::string method, std::string target,
                std::string remote)
        : connection_(connection),
          method(std::move(method)),
          target(std::move(target)),
          remoteAddress(std::move(remote)) {}

    // A request header's value (the first one when it repeats), matched without regard to
    // letter case.
    std::optional<std::string> Header(std::string_view name) const;

private:
    MHD_Connection* connection_;

public:
    std::string method;
    // The request target exactly as received, undecoded, query included.
    std::string target;
    std::string remoteAddress;
};

// A file the answer's body is read from. The listener owns the descriptor from the moment the
// answer is returned and closes it when the body is sent or the connection ends.
struct HttpFileBody {
    int fd = -1;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct HttpAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    // The body when `file` is empty.
    std::string body;
    std::optional<HttpFileBody> file;
    // Close the connection after this answer (for a request whose body was not read).
    bool close = false;

    std::uint64_t BodyLength() const { return file ? file->length : body.size(); }
};

struct HttpListenerOptions {
    std::string host = "127.0.0.1";
    int port = 0;
    // Both empty: plain HTTP. Both set: HTTPS with this certificate and key (PEM text).
    std::string certPem;
    std::string keyPem;
    std::size_t threads = 4;
    unsigned backlog = 1024;
    std::chrono::seconds headerTimeout{30};
    std::chrono::seconds idleTimeout{60};
    // The request head must fit into this, per connection (the rest is buffers).
    std::size_t connectionMemory = 96 * 1024;
    std::size_t maxHeaders = 100;
    unsigned maxConnections = 20000;
};

class HttpListener {
public:
    using Handler = std::function<HttpAnswer(const HttpRequest&)>;
    // Called once an answer has been sent, or the connection ended while sending it, with the
    // answer's status and body length.
    using Logger = std::function<void(const HttpRequest&, int status, std::uint64_t length)>;

    static Result<std::unique_ptr<HttpListener>> Start(HttpListenerOptions options, Handler handler,
                                                       Logger logger);
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    int port() const { return port_; }
    bool secure() const { return !options_.certPem.empty(); }
    void Stop();

    // For the callbacks of the library; not for callers.
    struct Exchange;
    struct ConnectionState;

private:
    HttpListener(HttpListenerOptions options, Handler handler, Logger logger);
    void WatchHeaderDeadlines();

    HttpListenerOptions options_;
    Handler handler_;
    Logger logger_;
    MHD_Daemon* daemon_ = nullptr;
    int port_ = 0;

    // Connections still waiting for a request head, by their socket, with the time by which
    // the head must have arrived. Guarded by mutex_.
    std::mutex mutex_;
    std::map<MHD_Connection*, ConnectionState*> connections_;
    bool stopping_ = false;
    std::condition_variable wake_;
    std::thread watcher_;

    friend struct ListenerCallbacks;
};

}  // namespace vireon
