#include "server/guide_server.h"

#include <fcntl.h>
#include <unistd.h>

#include <httplib.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <charconv>
#include <system_error>

#include "server/byte_range.h"
#include "server/content_store.h"
#include "server/guide_api.h"
#include "server/package_cache.h"
#include "server/request_path.h"

namespace vireon {

namespace fs = std::filesystem;

namespace {

// Bytes per read and write while streaming a file: large enough that a package moves in few
// system calls, small enough that many parallel downloads stay light.
constexpr std::size_t kStreamBlock = 256 * 1024;

}  // namespace

Result<ListenAddress> ListenAddress::Parse(std::string_view text) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) {
        return Result<ListenAddress>::Error("expected HOST:PORT, got \"" + std::string(text) +
                                            "\"");
    }
    ListenAddress address;
    std::string_view host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    address.host = std::string(host);
    std::string_view port = text.substr(colon + 1);
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), address.port);
    if (ec != std::errc() || end != port.data() + port.size() || address.port < 0 ||
        address.port > 65535) {
        return Result<ListenAddress>::Error("not a port number: \"" + std::string(port) + "\"");
    }
    return address;
}

GuideServer::GuideServer(GuideServerOptions options) : options_(std::move(options)) {}

GuideServer::~GuideServer() {
    Stop();
}

Result<std::unique_ptr<GuideServer>> GuideServer::Start(GuideServerOptions options) {
    if (options.http.empty() && options.https.empty()) {
        return Result<std::unique_ptr<GuideServer>>::Error("no address to listen on");
    }
    if (!options.https.empty() && (options.certFile.empty() || options.keyFile.empty())) {
        return Result<std::unique_ptr<GuideServer>>::Error(
            "an HTTPS listener needs a certificate and a key file");
    }
    std::unique_ptr<GuideServer> server(new GuideServer(std::move(options)));
    GuideServerOptions& opts = server->options_;

    server->store_ =
        std::make_unique<ContentStore>(opts.contentDir, opts.apiKeyFile, opts.rescanInterval);
    if (Status loaded = server->store_->Load(); !loaded) {
        return loaded;
    }
    if (opts.cacheDir.empty()) {
        // One directory per server, also for several servers in one process (tests).
        static std::atomic<int> serial{0};
        opts.cacheDir =
            fs::temp_directory_path() /
            ("vireon-guide-server-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        server->ownsCacheDir_ = true;
    }
    server->cache_ =
        std::make_unique<PackageCache>(opts.cacheDir, opts.rescanInterval, opts.maxPackages);
    if (Status prepared = server->cache_->Prepare(); !prepared) {
        return prepared;
    }
    server->api_ = std::make_unique<GuideApi>(*server->store_, *server->cache_);

    for (const ListenAddress& address : opts.http) {
        if (Status listening = server->Listen(address, false); !listening) {
            return listening;
        }
    }
    for (const ListenAddress& address : opts.https) {
        if (Status listening = server->Listen(address, true); !listening) {
            return listening;
        }
    }
    return server;
}

Status GuideServer::Listen(const ListenAddress& address, bool secure) {
    std::unique_ptr<httplib::Server> server;
    if (secure) {
        auto ssl = std::make_unique<httplib::SSLServer>(options_.certFile.c_str(),
                                                        options_.keyFile.c_str());
        if (!ssl->is_valid()) {
            return Status::Error("cannot use the certificate " + options_.certFile.string() +
                                 " with the key " + options_.keyFile.string());
        }
        server = std::move(ssl);
    } else {
        server = std::make_unique<httplib::Server>();
    }
    std::size_t threads = options_.threads == 0 ? 1 : options_.threads;
    server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server->set_keep_alive_max_count(10000);
    server->set_keep_alive_timeout(10);
    server->set_read_timeout(30);
    server->set_write_timeout(60);
    server->set_tcp_nodelay(true);
    // No endpoint takes a body; a client that sends one gets no further than this.
    server->set_payload_max_length(64 * 1024);

    // Every request is answered before httplib's own routing, so that the whole path,
    // undecoded, reaches GuideApi, and so that a request with a body is refused before httplib
    // waits to read it. Such a connection is closed after the answer, since its unread body
    // must not be taken for the next request.
    server->set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            if (request.method == "GET" || request.method == "HEAD") {
                Answer(request, response);
            } else {
                response.status = 405;
                response.set_header("Allow", "GET, HEAD");
                response.set_header("Connection", "close");
                response.set_content(R"({"message":"Method not allowed"})",
                                     "application/json; charset=utf-8");
            }
            return httplib::Server::HandlerResponse::Handled;
        });
    if (options_.logRequests) {
        server->set_logger(
            [this](const httplib::Request& request, const httplib::Response& response) {
                LogRequest(request, response);
            });
    }

    int port = address.port;
    if (port == 0) {
        port = server->bind_to_any_port(address.host);
        if (port < 0) {
            return Status::Error("cannot listen on " + address.host + ":0");
        }
    } else if (!server->bind_to_port(address.host, port)) {
        return Status::Error("cannot listen on " + address.host + ":" + std::to_string(port));
    }
    std::string host =
        address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
    baseUrls_.push_back(std::string(secure ? "https" : "http") + "://" + host + ":" +
                        std::to_string(port) + "/api/");
    httplib::Server* raw = server.get();
    servers_.push_back(std::move(server));
    threads_.emplace_back([raw] { raw->listen_after_bind(); });
    // httplib's stop() does nothing before the accept loop runs, so Start returns only once it
    // does; a Stop right after Start then cannot leave a listener behind.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!raw->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!raw->is_running()) {
        return Status::Error("the listener on " + baseUrls_.back() + " did not start");
    }
    return Status::Ok();
}

void GuideServer::Answer(const httplib::Request& request, httplib::Response& response) {
    ApiReply reply;
    try {
        reply = api_->Handle(request.target);
    } catch (const std::exception& e) {
        // Nothing in the handlers is meant to throw; a surprise must not take the server down.
        spdlog::error("request failed: {}", e.what());
        reply = ApiReply{};
        reply.status = 500;
        reply.body = R"({"message":"Internal error"})";
    }
    for (const auto& [name, value] : reply.headers) {
        response.set_header(name, value);
    }
    if (reply.file) {
        SendFile(request, response, reply);
        return;
    }
    // Ranges are served only on files; httplib would otherwise cut this body by the header.
    const_cast<httplib::Request&>(request).ranges.clear();
    response.status = reply.status;
    response.set_content(reply.body, reply.contentType);
}

void GuideServer::SendFile(const httplib::Request& request, httplib::Response& response,
                           const ApiReply& reply) {
    const ReplyFile& file = *reply.file;
    // The request object is httplib's own, mutable one; emptying its parsed ranges keeps
    // httplib from applying the Range header a second time on top of what is sent here.
    const_cast<httplib::Request&>(request).ranges.clear();
    response.set_header("Accept-Ranges", "bytes");
    response.set_header("ETag", file.etag);
    if (!file.sha256.empty()) {
        response.set_header(GuideApi::kShaHeader, file.sha256);
    }

    ByteRange range;
    if (request.has_header("Range")) {
        range = ByteRange::Parse(request.get_header_value("Range"), file.size);
        // A resume against a package that has changed since must not splice two versions:
        // with a stale If-Range the whole new file is sent instead.
        if (request.has_header("If-Range") && request.get_header_value("If-Range") != file.etag) {
            range = ByteRange{};
        }
    }
    if (range.kind == ByteRange::Kind::kUnsatisfiable) {
        response.status = 416;
        response.set_header("Content-Range", "bytes */" + std::to_string(file.size));
        response.set_content("", file.contentType);
        return;
    }
    if (file.size == 0) {
        response.status = 200;
        response.set_content("", file.contentType);
        return;
    }
    int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        spdlog::error("cannot open {}", file.path.string());
        response.status = 500;
        response.set_content(R"({"message":"File unavailable"})",
                             "application/json; charset=utf-8");
        return;
    }
    std::uint64_t first = 0;
    std::uint64_t length = file.size;
    if (range.kind == ByteRange::Kind::kPart) {
        first = range.first;
        length = range.Length();
        response.status = 206;
        response.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                 std::to_string(range.last) + "/" +
                                                 std::to_string(file.size));
    } else {
        response.status = 200;
    }
    response.set_content_provider(
        length, file.contentType,
        [fd, first](std::size_t offset, std::size_t wanted, httplib::DataSink& sink) {
            thread_local std::vector<char> buffer(kStreamBlock);
            std::size_t chunk = std::min(wanted, buffer.size());
            ssize_t got = ::pread(fd, buffer.data(), chunk, static_cast<off_t>(first + offset));
            if (got <= 0) {
                // The file shrank or broke under us; ending the provider drops the connection,
                // so the client sees a short body rather than wrong bytes.
                return false;
            }
            return sink.write(buffer.data(), static_cast<std::size_t>(got));
        },
        [fd](bool) { ::close(fd); });
}

void GuideServer::LogRequest(const httplib::Request& request, const httplib::Response& response) {
    std::shared_ptr<const ContentSnapshot> content = store_->Current();
    std::string length = response.get_header_value("Content-Length");
    spdlog::info("{} {} {} {} {}", request.remote_addr, request.method,
                 RequestPath::ForLog(request.target, content->apiKey), response.status,
                 length.empty() ? std::to_string(response.body.size()) : length);
}

void GuideServer::Stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    for (auto& server : servers_) {
        server->stop();
    }
    for (std::thread& thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    servers_.clear();
    threads_.clear();
    if (ownsCacheDir_ && cache_) {
        std::error_code ec;
        fs::remove_all(cache_->directory(), ec);
    }
}

}  // namespace vireon
