// The guide server: HTTP and HTTPS listeners over cpp-httplib in front of GuideApi.
//
// Start binds every listener before it returns, so a caller can connect at once; port 0 picks
// a free port, and BaseUrls tells which. Requests are answered on httplib's worker threads.
// Bodies that are files (packages and assets) are streamed from disk in blocks, with single
// byte ranges served here (see ByteRange). Each request is logged once it is answered, with
// the API key cut out of its path.
//
// Stop (or the destructor) ends the listeners, waits for their threads and removes a package
// cache that the server made for itself. Start and Stop belong to one owning thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/runtime/result.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace vireon {

class ContentStore;
class PackageCache;
class GuideApi;
struct ApiReply;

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
    std::size_t threads = 32;
    std::size_t maxPackages = 32;
    bool logRequests = true;
};

class GuideServer {
public:
    static Result<std::unique_ptr<GuideServer>> Start(GuideServerOptions options);

    ~GuideServer();
    GuideServer(const GuideServer&) = delete;
    GuideServer& operator=(const GuideServer&) = delete;

    // One base URL per listener, each ending in "/api/", HTTP ones first.
    const std::vector<std::string>& BaseUrls() const { return baseUrls_; }

    void Stop();

private:
    explicit GuideServer(GuideServerOptions options);

    Status Listen(const ListenAddress& address, bool secure);
    void Answer(const httplib::Request& request, httplib::Response& response);
    void SendFile(const httplib::Request& request, httplib::Response& response,
                  const ApiReply& reply);
    void LogRequest(const httplib::Request& request, const httplib::Response& response);

    GuideServerOptions options_;
    bool ownsCacheDir_ = false;
    std::unique_ptr<ContentStore> store_;
    std::unique_ptr<PackageCache> cache_;
    std::unique_ptr<GuideApi> api_;
    std::vector<std::unique_ptr<httplib::Server>> servers_;
    std::vector<std::thread> threads_;
    std::vector<std::string> baseUrls_;
    bool stopped_ = false;
};

}  // namespace vireon
