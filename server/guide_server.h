// The guide server: HTTP and HTTPS listeners (HttpListener, event-driven) in front of GuideApi.
//
// Start binds every listener before it returns, so a caller can connect at once; port 0 picks
// a free port, and BaseUrls tells which. Requests are answered on the listeners' threads.
// Bodies that are files (packages and assets) are sent from an open descriptor (sendfile on
// plain HTTP), with single byte ranges served here (see ByteRange). Each request is logged
// once it is answered, with the API key cut out of its path.
//
// With `accelRedirectPrefix` set, package answers carry no body but an "X-Accel-Redirect" to
// that prefix + the package's file name in the cache directory, for a front web server that
// serves the cache directory itself (deploy/ shows one).
//
// Stop (or the destructor) ends the listeners, waits for their threads and removes a package
// cache that the server made for itself. Start and Stop belong to one owning thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/result.h"

namespace vireon {

class ContentStore;
class PackageCache;
class GuideApi;
class HttpListener;
class HttpRequest;
struct ApiReply;
struct HttpAnswer;

struct ListenAddress {
    std::string host;
    int port = 0;

    // "HOST:PORT" or "[IPv6]:PORT"; the port 0 asks for a free one.
    static Result<ListenAddress> Parse(std::string_view text);
};

struct GuideServerOptions {
    std::filesystem::path contentDir;
    // Empty: the content directory's "api-key".
    std::filesystem::path apiKeyFile;
    // Empty: a directory of this process under the system's temporary directory, removed when
    // the server stops.
    std::filesystem::path cacheDir;
    std::vector<ListenAddress> http;
    std::vector<ListenAddress> https;
    std::filesystem::path certFile;
    std::filesystem::path keyFile;
    // How old the view of the content may get before it is read again.
    std::chrono::milliseconds rescanInterval{1000};
    // Threads per listener; 0: the CPUs this process may use.
    std::size_t threads = 0;
    std::size_t maxPackages = 32;
    bool logRequests = true;
    // How long a client may take to send a request head, and how long a connection may stand
    // still before it is dropped.
    std::chrono::seconds headerTimeout{30};
    std::chrono::seconds idleTimeout{60};
    // Non-empty: package bodies are left to a front server, see above. Ends in "/".
    std::string accelRedirectPrefix;
};

class GuideServer {
public:
    static Result<std::unique_ptr<GuideServer>> Start(GuideServerOptions options);

    ~GuideServer();
    GuideServer(const GuideServer&) = delete;
    GuideServer& operator=(const GuideServer&) = delete;

    // One base URL per listener, each ending in "/api/", HTTP ones first.
    const std::vector<std::string>& BaseUrls() const { return baseUrls_; }
    // Where the built packages are kept.
    const std::filesystem::path& cacheDir() const { return options_.cacheDir; }

    void Stop();

private:
    explicit GuideServer(GuideServerOptions options);

    Status Listen(const ListenAddress& address, bool secure);
    HttpAnswer Answer(const HttpRequest& request);
    HttpAnswer FileAnswer(const HttpRequest& request, const ApiReply& reply);
    void LogRequest(const HttpRequest& request, int status, std::uint64_t length);

    GuideServerOptions options_;
    bool ownsCacheDir_ = false;
    std::unique_ptr<ContentStore> store_;
    std::unique_ptr<PackageCache> cache_;
    std::unique_ptr<GuideApi> api_;
    std::vector<std::unique_ptr<HttpListener>> listeners_;
    std::vector<std::string> baseUrls_;
    bool stopped_ = false;
};

}  // namespace vireon
