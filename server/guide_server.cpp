/*
 * Builds the content store, package cache and API, puts the listeners in front of them, and turns
 * each API reply into an HTTP answer. Start makes the store, then the cache, then the API that
 * refers to both, and opens listeners last, because requests can arrive as soon as one is bound.
 * Answer and LogRequest run on listener threads and take no lock here, so what they read must be
 * in place before the first Listen and outlive the listeners. Replies that name a file go on to
 * FileAnswer, which settles ranges and hands an open descriptor to the listener.
 */
#include "server/guide_server.h"

#include <sched.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "server/byte_range.h"
#include "server/content_store.h"
#include "server/guide_api.h"
#include "server/http_listener.h"
#include "server/package_cache.h"
#include "server/request_path.h"

namespace vireon {

namespace fs = std::filesystem;

// Splits at the last colon, since an IPv6 host has colons of its own: "[::1]:8080" gives the host
// "::1" and the port 8080. A missing host, as in ":8080", is an error.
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
    // Checking end refuses trailing text such as "80x". "-1" and "70000" do parse as int, so the
    // range test has to catch them; an empty port sets ec.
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

// An early return destroys the half-built server, and its destructor calls Stop: listeners already
// opened are closed again and a cache directory made for this server is removed.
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
        // Stored in the server's own options, so cacheDir() reports the chosen path.
        opts.cacheDir =
            fs::temp_directory_path() /
            ("vireon-guide-server-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        // Stop removes only a directory chosen here; one named by the caller is kept for its next
        // run.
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

namespace {

// Counts the CPUs in the affinity mask, which can be fewer than the machine has. Listen clamps the
// result, so 1 CPU gives 2 threads and 64 give 16.
std::size_t ProcessCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

Result<std::string> ReadPem(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) {
        return Result<std::string>::Error("cannot read " + file.string());
    }
    // Reading through rdbuf leaves the state of the file stream alone, so the test above catches a
    // failed open and this one an empty result. An empty certificate must not get through:
    // HttpListener takes an empty certPem to mean plain HTTP.
    if (text.str().empty()) {
        return Result<std::string>::Error("cannot read " + file.string());
    }
    return text.str();
}

// The body must already be valid JSON; nothing is escaped here.
HttpAnswer JsonAnswer(int status, std::string body) {
    HttpAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    return answer;
}

}  // namespace

Status GuideServer::Listen(const ListenAddress& address, bool secure) {
    HttpListenerOptions listen;
    listen.host = address.host;
    listen.port = address.port;
    if (secure) {
        Result<std::string> cert = ReadPem(options_.certFile);
        Result<std::string> key = ReadPem(options_.keyFile);
        if (!cert || !key) {
            return Status::Error("cannot use the certificate " + options_.certFile.string() +
                                 " with the key " + options_.keyFile.string());
        }
        listen.certPem = *cert;
        listen.keyPem = *key;
    }
    // Threads only need to cover the CPUs: each serves many connections.
    listen.threads =
        options_.threads == 0 ? std::clamp<std::size_t>(ProcessCpus(), 2, 16) : options_.threads;
    listen.headerTimeout = options_.headerTimeout;
    listen.idleTimeout = options_.idleTimeout;
    HttpListener::Logger logger;
    if (options_.logRequests) {
        logger = [this](const HttpRequest& request, int status, std::uint64_t length) {
            LogRequest(request, status, length);
        };
    }
    // The listener may call Answer before Start returns here. Both lambdas hold this, so the
    // server must stop its listeners before its members go away.
    auto listener = HttpListener::Start(
        std::move(listen), [this](const HttpRequest& request) { return Answer(request); },
        std::move(logger));
    if (!listener) {
        return listener.status();
    }
    std::string host =
        address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
    // Takes the port from the listener, not from the address, so that a requested port 0 shows up
    // as the one really bound.
    baseUrls_.push_back(std::string(secure ? "https" : "http") + "://" + host + ":" +
                        std::to_string((*listener)->port()) + "/api/");
    listeners_.push_back(std::move(listener).value());
    return Status::Ok();
}

HttpAnswer GuideServer::Answer(const HttpRequest& request) {
    if (request.method != "GET" && request.method != "HEAD") {
        // No endpoint takes a body; the connection closes after the answer, since an unread
        // body must not be taken for the next request.
        HttpAnswer answer = JsonAnswer(405, R"({"message":"Method not allowed"})");
        answer.headers.emplace_back("Allow", "GET, HEAD");
        answer.close = true;
        return answer;
    }
    ApiReply reply;
    // Covers Handle alone; an exception thrown while the answer is put together below is caught in
    // the listener's callback, which also answers 500.
    try {
        reply = api_->Handle(request.target);
    } catch (const std::exception& e) {
        // Nothing in the handlers is meant to throw; a surprise must not take the server down.
        spdlog::error("request failed: {}", e.what());
        return JsonAnswer(500, R"({"message":"Internal error"})");
    }
    // For a file, FileAnswer sets the status and content type itself; of the reply's other fields
    // only the headers are used.
    if (reply.file) {
        return FileAnswer(request, reply);
    }
    HttpAnswer answer;
    answer.status = reply.status;
    answer.headers = std::move(reply.headers);
    answer.headers.emplace_back("Content-Type", reply.contentType);
    answer.body = std::move(reply.body);
    return answer;
}

// Opens the file last, after every return that sends no bytes, so no descriptor is left open on
// those paths. Once in the answer, the descriptor belongs to the listener.
HttpAnswer GuideServer::FileAnswer(const HttpRequest& request, const ApiReply& reply) {
    const ReplyFile& file = *reply.file;
    HttpAnswer answer;
    answer.headers = reply.headers;
    answer.headers.emplace_back("Content-Type", file.contentType);
    if (!file.sha256.empty()) {
        answer.headers.emplace_back(GuideApi::kShaHeader, file.sha256);
    }
    if (!options_.accelRedirectPrefix.empty() && file.package) {
        // The front server sends the bytes, ranges and validators itself.
        answer.headers.emplace_back("X-Accel-Redirect",
                                    options_.accelRedirectPrefix + file.path.filename().string());
        return answer;
    }
    answer.headers.emplace_back("Accept-Ranges", "bytes");
    answer.headers.emplace_back("ETag", file.etag);

    ByteRange range;
    if (std::optional<std::string> header = request.Header("Range")) {
        range = ByteRange::Parse(*header, file.size);
        // A resume against a package that has changed since must not splice two versions:
        // with a stale If-Range the whole new file is sent instead.
        std::optional<std::string> ifRange = request.Header("If-Range");
        if (ifRange && *ifRange != file.etag) {
            // Also cancels an unsatisfiable range: a client resuming past the end of a file that
            // has since shrunk gets the new file, not a 416.
            range = ByteRange{};
        }
    }
    if (range.kind == ByteRange::Kind::kUnsatisfiable) {
        answer.status = 416;
        answer.headers.emplace_back("Content-Range", "bytes */" + std::to_string(file.size));
        return answer;
    }
    if (file.size == 0) {
        return answer;
    }
    int fd = file.OpenedOrOpen();
    if (fd < 0) {
        spdlog::error("cannot open {}", file.path.string());
        // A fresh answer, so the file's ETag, hash and content type do not go out with the error.
        return JsonAnswer(500, R"({"message":"File unavailable"})");
    }
    HttpFileBody body{fd, 0, file.size};
    // For bytes 200 to 499 of a 1000-byte file, the body starts at offset 200 with length 300, and
    // the header reads "bytes 200-499/1000".
    if (range.kind == ByteRange::Kind::kPart) {
        body.offset = range.first;
        body.length = range.Length();
        answer.status = 206;
        answer.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                         std::to_string(range.last) + "/" +
                                                         std::to_string(file.size));
    }
    answer.file = body;
    return answer;
}

void GuideServer::LogRequest(const HttpRequest& request, int status, std::uint64_t length) {
    // Holding the snapshot keeps the key alive while the line is formatted, even if the content is
    // reloaded meanwhile.
    std::shared_ptr<const ContentSnapshot> content = store_->Current();
    spdlog::info("{} {} {} {} {}", request.remoteAddress, request.method,
                 RequestPath::ForLog(request.target, content->apiKey), status, length);
}

// Listeners stop first, so no request is still using the cache when its directory is removed. A
// second call, such as the destructor's after an explicit Stop, does nothing.
void GuideServer::Stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    for (auto& listener : listeners_) {
        listener->Stop();
    }
    listeners_.clear();
    // The cache is null when Start failed before creating it. Removal errors are dropped, since
    // this also runs in the destructor.
    if (ownsCacheDir_ && cache_) {
        std::error_code ec;
        fs::remove_all(cache_->directory(), ec);
    }
}

}  // namespace vireon
