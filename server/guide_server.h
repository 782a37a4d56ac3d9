// The guide server: HTTP and HTTPS listeners (HttpListener, event-driven) in front of GuideApi,
// answering from a guide repository (repository.h).
//
// It runs in one of two ways:
//   - over a repository (`repoDir` alone): read-only; `vireon-guide publish` writes the
//     repository, and the server follows REPO/state.json (StateSource). Nothing the server
//     does, at start, at stop or while serving, writes or deletes a file there;
//   - over a content directory (`contentDir`), for development: the server publishes the
//     content into a repository of its own (a temporary directory of this run, removed at stop,
//     or `repoDir` when given, which is kept), and publishes again on its own thread whenever
//     the content changed, looking every `rescanInterval`. Requests never wait for a publish;
//     they get the last published state until the next one is complete. Faulty parts of the
//     content are left out and logged, as in a lenient publish.
//
// Start binds every listener before it returns, so a caller can connect at once; port 0 picks
// a free port, and BaseUrls tells which. Each request is logged once it is answered, with the
// API key cut out of its path.
//
// With `accelRedirectPrefix` set, object answers carry no body but an "X-Accel-Redirect" to
// that prefix + the object's name below REPO/objects/, for a front server that serves the
// objects directory itself; with `objectsUrl`, object requests are redirected to that URL +
// the object's name (a CDN or object store holding a copy of REPO/objects/). deploy/ shows
// both.
//
// Stop (or the destructor) ends the listeners and waits for their threads. Start and Stop
// belong to one owning thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/runtime/result.h"
#include "server/publisher.h"

namespace vireon {

class GuideApi;
class HttpListener;
class HttpRequest;
class ObjectCache;
class ObjectStore;
class RepeatedError;
class StateSource;
struct ApiReply;
struct HttpAnswer;

struct ListenAddress {
    std::string host;
    int port = 0;

    // "HOST:PORT" or "[IPv6]:PORT"; the port 0 asks for a free one.
    static Result<ListenAddress> Parse(std::string_view text);
};

struct GuideServerOptions {
    // A content directory to publish and serve; empty: serve `repoDir` as it is.
    std::filesystem::path contentDir;
    // The repository served. With a content directory: where its repository lives (empty: a
    // directory of this process under the system's temporary directory, removed at stop).
    std::filesystem::path repoDir;
    // Empty: the content directory's "api-key" (required when serving a repository, which
    // never holds the key).
    std::filesystem::path apiKeyFile;
    std::vector<ListenAddress> http;
    std::vector<ListenAddress> https;
    std::filesystem::path certFile;
    std::filesystem::path keyFile;
    // How often the content (or REPO/state.json) and the key file are looked at.
    std::chrono::milliseconds rescanInterval{1000};
    // Threads per listener; 0: the CPUs this process may use, 2 to 16.
    std::size_t threads = 0;
    bool logRequests = true;
    // How long a client may take to send a request head, and how long a connection may stand
    // still before it is dropped.
    std::chrono::seconds headerTimeout{30};
    std::chrono::seconds idleTimeout{60};
    // Non-empty: object bodies are left to a front server, see above. Ends in "/".
    std::string accelRedirectPrefix;
    // Non-empty: object requests are redirected there. Ends in "/".
    std::string objectsUrl;
    // How often an error that lasts (an unreadable repository or content) is logged again.
    std::chrono::milliseconds repeatedErrorInterval{60000};
};

class GuideServer {
public:
    static Result<std::unique_ptr<GuideServer>> Start(GuideServerOptions options);

    ~GuideServer();
    GuideServer(const GuideServer&) = delete;
    GuideServer& operator=(const GuideServer&) = delete;

    // One base URL per listener, each ending in "/api/", HTTP ones first.
    const std::vector<std::string>& BaseUrls() const { return baseUrls_; }
    // The repository served.
    const std::filesystem::path& repositoryDir() const { return options_.repoDir; }

    // Content mode: publishes the content now and serves the result before returning (tests
    // use it after changing the content). Fails in repository mode.
    Result<PublishResult> PublishNow();

    void Stop();

private:
    explicit GuideServer(GuideServerOptions options);

    Status Listen(const ListenAddress& address, bool secure);
    HttpAnswer Answer(const HttpRequest& request);
    HttpAnswer BodyAnswer(const HttpRequest& request, ApiReply& reply);
    void LogRequest(const HttpRequest& request, int status, std::uint64_t length);
    std::string ApiKey();
    // The key file read again, keeping the key before when it cannot be read.
    void LoadKey(bool first, Status* failure);
    void Maintain();

    GuideServerOptions options_;
    bool ownsRepository_ = false;
    std::unique_ptr<Publisher> publisher_;
    std::mutex publishMutex_;
    std::unique_ptr<ObjectStore> objects_;
    std::unique_ptr<ObjectCache> cache_;
    std::unique_ptr<StateSource> state_;
    std::unique_ptr<GuideApi> api_;
    std::vector<std::unique_ptr<HttpListener>> listeners_;
    std::vector<std::string> baseUrls_;

    std::mutex keyMutex_;
    std::string apiKey_;
    std::unique_ptr<RepeatedError> keyError_;

    std::mutex maintainMutex_;
    std::condition_variable maintainWake_;
    bool stopping_ = false;
    std::thread maintainer_;
    bool stopped_ = false;
};

}  // namespace vireon
