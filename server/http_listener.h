// One HTTP or HTTPS listener over libmicrohttpd, event-driven: a small pool of threads, each
// serving many connections through epoll, so a slow client costs a socket and a little memory,
// never a thread.
//
// The listener knows nothing of guides. It hands every complete request head to a handler and
// sends back what the handler answers: a body held in memory, a range of an open file (sent
// with sendfile on plain HTTP), or a range of a body source read as it is sent (a package laid
// out from shared data). A handler that needs blocking work first (reading and checking files)
// answers with a preparation instead: the connection is suspended, the preparation runs on the
// listener's preparation threads, and the handler is asked again with the same request. So no
// request thread ever waits for a disk or a hash.
//
// What it enforces itself is what protects the process:
//   - a client that has not sent a request's head within `headerTimeout` of the connection's
//     start (or of the previous answer on a kept-alive connection) is dropped, however slowly
//     it trickles bytes; one that sends nothing at all for `idleTimeout` goes too;
//   - while an answer is sent, the connection is dropped only when the client takes nothing for
//     `idleTimeout`: the bytes waiting in the socket's send queue must shrink. (The library's own
//     time-out counts the server's writes, and a slow reader behind a large socket buffer can
//     keep the server from writing for longer than the limit while it reads steadily; such
//     moving downloads used to be cut.)
//   - a request head larger than the per-connection memory, or with more than `maxHeaders`
//     header lines, is answered 431 and the connection closed;
//   - what a strict HTTP/1.1 front (nginx) refuses is answered 400 and the connection closed:
//     a raw blank, NUL or other control character in the target, a NUL in a header, a header
//     continued on the next line (obsolete folding), Content-Length given twice, and
//     Transfer-Encoding together with Content-Length;
//   - the listen backlog is `backlog`.
// Pipelined requests are answered in order. HEAD gets the headers of GET without the body.
//
// The handler runs on the listener's threads, several at once; it must be thread-safe and must
// not block.
//
// Start binds before it returns (port 0 picks a free port, see port()); Stop (or the
// destructor) ends the listener and waits for its threads. Start and Stop belong to one owning
// thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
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
    // The handler's own record of the request, kept from one call to the next when it asked
    // for a preparation.
    mutable std::shared_ptr<void> context;
};

// A piece of memory a body is sent from.
struct HttpSpan {
    const void* data = nullptr;
    std::size_t size = 0;
};

// A body produced while it is sent.
class HttpBodySource {
public:
    virtual ~HttpBodySource() = default;
    // Copies up to `length` bytes from `offset` (from the start of the whole body) into out;
    // returns how many, or -1 to end the connection (the body cannot be sent as promised).
    // Called on a listener thread, one call at a time per answer; must not block for long.
    virtual ssize_t Read(std::uint64_t offset, char* out, std::size_t length) = 0;
    // The body's `length` bytes from `offset` as memory that stays valid while the source lives
    // (mapped files, say), sent without being copied first; false when the source cannot give
    // them, and Read serves instead.
    virtual bool Spans(std::uint64_t, std::uint64_t, std::vector<HttpSpan>&) { return false; }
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
    // The body when neither `file` nor `source` is set.
    std::string body;
    std::optional<HttpFileBody> file;
    // A body read through the source: `sourceLength` bytes from `sourceOffset`.
    std::shared_ptr<HttpBodySource> source;
    std::uint64_t sourceOffset = 0;
    std::uint64_t sourceLength = 0;
    // Set instead of an answer: run this (blocking) first, then ask the handler again.
    std::function<void()> prepare;
    // Close the connection after this answer (for a request whose body was not read).
    bool close = false;

    std::uint64_t BodyLength() const {
        return file ? file->length : source ? sourceLength : body.size();
    }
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
    // Threads that run the handler's preparations.
    std::size_t preparationThreads = 2;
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
    void WatchConnections();
    // Queues a preparation; false once the listener stops.
    bool Prepare(std::function<void()> job);
    void RunPreparations();

    HttpListenerOptions options_;
    Handler handler_;
    Logger logger_;
    MHD_Daemon* daemon_ = nullptr;
    int port_ = 0;

    // Every open connection, with what the watcher needs to know of it. Guarded by mutex_.
    std::mutex mutex_;
    std::map<MHD_Connection*, ConnectionState*> connections_;
    bool stopping_ = false;
    std::condition_variable wake_;
    std::thread watcher_;

    // Preparations waiting and the threads that run them. Guarded by preparationMutex_.
    std::mutex preparationMutex_;
    std::condition_variable preparationWake_;
    std::deque<std::function<void()>> preparations_;
    bool preparationsStopping_ = false;
    std::vector<std::thread> preparers_;

    friend struct ListenerCallbacks;
};

}  // namespace vireon
