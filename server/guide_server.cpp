/*
 * Turns a set of options into a running guide server and translates between the listeners' HTTP
 * requests and GuideApi's replies. Start builds the parts in dependency order: key, optional first
 * publish, object store and cache, state, API, listeners, and last the maintenance thread. A
 * request enters through Answer on a listener thread, is handled by GuideApi from a state fixed at
 * its first call, and leaves as text, a file, a source or a redirect. Meanwhile Maintain rereads
 * the API key and, in content mode, republishes. The key is shared between these threads under its
 * own mutex, and Stop takes the parts down starting with the listeners.
 */
#include "server/guide_server.h"

#include <unistd.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/runtime/parallel.h"
#include "server/api_key.h"
#include "server/byte_range.h"
#include "server/guide_api.h"
#include "server/http_listener.h"
#include "server/object_cache.h"
#include "server/object_store.h"
#include "server/request_path.h"
#include "server/state_source.h"

namespace vireon {

namespace fs = std::filesystem;

// Splits at the last colon, so an IPv6 host may hold colons itself: "[::1]:8080" gives the host
// "::1" and the port 8080. "[::1]" without a port is split inside the brackets, and its port text
// "1]" is then refused.
Result<ListenAddress> ListenAddress::Parse(std::string_view text) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) {
        return Result<ListenAddress>::Error("expected HOST:PORT, got \"" + std::string(text) +
                                            "\"");
    }
    ListenAddress address;
    std::string_view host = text.substr(0, colon);
    // The host is stored without brackets; Listen puts them back when it builds the base URL.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    address.host = std::string(host);
    std::string_view port = text.substr(colon + 1);
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), address.port);
    // from_chars stops at the first character that is no digit and accepts a minus sign, so "80x"
    // is caught by the end check and "-1" by the range check. An empty port fails with an error
    // code.
    if (ec != std::errc() || end != port.data() + port.size() || address.port < 0 ||
        address.port > 65535) {
        return Result<ListenAddress>::Error("not a port number: \"" + std::string(port) + "\"");
    }
    return address;
}

GuideServer::GuideServer(GuideServerOptions options) : options_(std::move(options)) {}

// Also cleans up after a Start that failed halfway, since Stop copes with parts that were never
// built.
GuideServer::~GuideServer() {
    Stop();
}

namespace {

// An empty file counts as unreadable. Whether the text really is PEM is not checked here.
Result<std::string> ReadPem(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if ((!in && !in.eof()) || text.str().empty()) {
        return Result<std::string>::Error("cannot read " + file.string());
    }
    return text.str();
}

// For answers made without GuideApi, such as 405 and 500. The body must already be JSON text, as
// nothing is escaped here.
HttpAnswer JsonAnswer(int status, std::string body) {
    HttpAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    return answer;
}

}  // namespace

// Any early return destroys the half-built server, whose destructor stops the listeners already
// started and removes a temporary repository.
Result<std::unique_ptr<GuideServer>> GuideServer::Start(GuideServerOptions options) {
    using R = Result<std::unique_ptr<GuideServer>>;
    if (options.http.empty() && options.https.empty()) {
        return R::Error("no address to listen on");
    }
    if (!options.https.empty() && (options.certFile.empty() || options.keyFile.empty())) {
        return R::Error("an HTTPS listener needs a certificate and a key file");
    }
    if (options.contentDir.empty() && options.repoDir.empty()) {
        return R::Error("nothing to serve: give a content directory or a repository");
    }
    if (options.contentDir.empty() && options.apiKeyFile.empty()) {
        return R::Error("a repository holds no API key: give the key file");
    }
    std::unique_ptr<GuideServer> server(new GuideServer(std::move(options)));
    GuideServerOptions& opts = server->options_;
    if (opts.apiKeyFile.empty()) {
        opts.apiKeyFile = opts.contentDir / "api-key";
    }
    server->keyError_ = std::make_unique<RepeatedError>(opts.repeatedErrorInterval);
    Status keyFailure;
    // The first load must succeed, or the server does not start. Later loads in Maintain keep the
    // old key on failure.
    server->LoadKey(true, &keyFailure);
    if (!keyFailure) {
        return keyFailure;
    }

    if (!opts.contentDir.empty()) {
        if (opts.repoDir.empty()) {
            // One directory per server, also for several servers in one process (tests).
            static std::atomic<int> serial{0};
            opts.repoDir =
                fs::temp_directory_path() / ("vireon-guide-server-" + std::to_string(::getpid()) +
                                             "-" + std::to_string(serial++));
            // Set before the first publish, so that the directory is removed even when that
            // publish fails.
            server->ownsRepository_ = true;
        }
        PublishOptions publish;
        // Its own repository is nobody else's, so a note of digests on disk would only grow.
        publish.persistCache = !server->ownsRepository_;
        publish.durable = !server->ownsRepository_;
        server->publisher_ = std::make_unique<Publisher>(opts.contentDir, opts.repoDir, publish);
        // The first publish runs to its end here, because there is no earlier state to fall back
        // on: its failure ends Start, while problems in parts of the content are only logged.
        Result<PublishResult> first = server->publisher_->Publish();
        if (!first) {
            return R::Error(first.error());
        }
        for (const std::string& problem : first->problems) {
            spdlog::warn("content: {}", problem);
        }
    }
    // From here on both modes are alike: repoDir names the repository, whether given or generated
    // above. The cache and the API keep using the store, so it is created first.
    server->objects_ = std::make_unique<ObjectStore>(Repository(opts.repoDir));
    server->cache_ = std::make_unique<ObjectCache>(*server->objects_);
    // The lower bound keeps an interval of 0 from becoming a busy loop: 0 becomes 50 ms. Maintain
    // applies the same bound.
    server->state_ = std::make_unique<StateSource>(
        Repository(opts.repoDir), std::max(opts.rescanInterval, std::chrono::milliseconds(50)),
        opts.repeatedErrorInterval);
    if (Status started = server->state_->Start(); !started) {
        return started;
    }
    GuideApiOptions api;
    api.objectsUrl = opts.objectsUrl;
    server->api_ = std::make_unique<GuideApi>(*server->objects_, *server->cache_, api);

    // A started listener may call Answer at once, so state_ and api_ have to exist before this
    // loop.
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
    // The raw pointer stays valid when the unique_ptr is handed to the caller, as the object
    // itself does not move, and Stop joins the thread before the object goes away.
    server->maintainer_ = std::thread([raw = server.get()] { raw->Maintain(); });
    return server;
}

// `failure` is written only when `first` is true, so later calls may pass nullptr.
void GuideServer::LoadKey(bool first, Status* failure) {
    // The qualification is needed: inside this class, plain ApiKey means the member function.
    Result<std::string> key = vireon::ApiKey::Load(options_.apiKeyFile);
    if (!key) {
        if (first) {
            *failure = key.status();
        } else {
            keyError_->Report(key.error() + "; the previous key stays in use");
        }
        return;
    }
    if (!first) {
        keyError_->Clear();
    }
    // An unusual key is still used; the warning is given at the first load only.
    if (first && !vireon::ApiKey::IsUsualForm(*key)) {
        spdlog::warn("the API key is not 62 letters and digits");
    }
    // The file was read before the lock is taken, so request threads wait for no more than the
    // assignment.
    std::lock_guard lock(keyMutex_);
    apiKey_ = *key;
}

// Returns a copy, because Maintain may replace the string as soon as the lock is released.
std::string GuideServer::ApiKey() {
    std::lock_guard lock(keyMutex_);
    return apiKey_;
}

// Called by the owner and by Maintain; publishMutex_ keeps their publishes from overlapping. The
// state is refreshed before the return, and only when the publish changed something.
Result<PublishResult> GuideServer::PublishNow() {
    if (!publisher_) {
        return Result<PublishResult>::Error("this server serves a repository; it does not publish");
    }
    std::lock_guard lock(publishMutex_);
    Result<PublishResult> published = publisher_->Publish();
    if (published && published->changed) {
        state_->Refresh();
    }
    return published;
}

void GuideServer::Maintain() {
    YieldToRequestThreads();
    // Faults of the content are reported once while they last, not at every look.
    std::vector<std::string> reported;
    RepeatedError unreadable(options_.repeatedErrorInterval);
    auto interval = std::max(options_.rescanInterval, std::chrono::milliseconds(50));
    std::unique_lock lock(maintainMutex_);
    while (!stopping_) {
        // Waiting comes first, since Start has just loaded the key and published. The predicate
        // lets Stop end the wait before the interval is over.
        maintainWake_.wait_for(lock, interval, [this] { return stopping_; });
        if (stopping_) {
            return;
        }
        // The work runs without the lock, so Stop can set stopping_ during a long publish; the
        // join then waits for that round to end.
        lock.unlock();
        LoadKey(false, nullptr);
        if (publisher_) {
            Result<PublishResult> published = PublishNow();
            if (!published) {
                unreadable.Report("cannot publish " + options_.contentDir.string() + ": " +
                                  published.error() + "; the last published state stays served");
            } else {
                unreadable.Clear();
                for (const std::string& problem : published->problems) {
                    if (std::find(reported.begin(), reported.end(), problem) == reported.end()) {
                        spdlog::warn("content: {}", problem);
                    }
                }
                // Replaced rather than extended, so a problem that disappears and later returns is
                // logged again.
                reported = published->problems;
            }
        }
        lock.lock();
    }
}

// Binds one address and records its base URL. With options_.threads at 0, one CPU gives 2 threads
// and 64 CPUs give 16; any other value is taken as it is.
Status GuideServer::Listen(const ListenAddress& address, bool secure) {
    HttpListenerOptions listen;
    listen.host = address.host;
    listen.port = address.port;
    if (secure) {
        // The listener receives the text, not the paths, so a certificate file replaced later is
        // not picked up by a running listener.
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
    auto listener = HttpListener::Start(
        std::move(listen), [this](const HttpRequest& request) { return Answer(request); },
        std::move(logger));
    if (!listener) {
        return listener.status();
    }
    std::string host =
        address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
    // The port is asked from the listener, because a configured port 0 is replaced by a free one
    // when binding.
    baseUrls_.push_back(std::string(secure ? "https" : "http") + "://" + host + ":" +
                        std::to_string((*listener)->port()) + "/api/");
    listeners_.push_back(std::move(listener).value());
    return Status::Ok();
}

// May run several times for one request: when GuideApi asks for a preparation, the answer carries
// only that work, and the request comes back here afterwards.
HttpAnswer GuideServer::Answer(const HttpRequest& request) {
    if (request.method != "GET" && request.method != "HEAD") {
        // No endpoint takes a body; the connection closes after the answer, since an unread
        // body must not be taken for the next request.
        HttpAnswer answer = JsonAnswer(405, R"({"message":"Method not allowed"})");
        answer.headers.emplace_back("Allow", "GET, HEAD");
        answer.close = true;
        return answer;
    }
    // The cast is unchecked, so the context must hold an ApiCall or nothing. Keeping the call
    // there makes the state and key of the first pass apply to later passes too, even if a publish
    // or key change happens in between.
    auto call = std::static_pointer_cast<ApiCall>(request.context);
    if (!call) {
        call = std::make_shared<ApiCall>();
        call->target = request.target;
        call->state = state_->Current();
        call->apiKey = ApiKey();
        request.context = call;
    }
    ApiReply reply;
    try {
        reply = api_->Handle(*call);
    } catch (const std::exception& e) {
        // Nothing in the handlers is meant to throw; a surprise must not take the server down.
        spdlog::error("request failed: {}", e.what());
        return JsonAnswer(500, R"({"message":"Internal error"})");
    }
    if (reply.prepare) {
        HttpAnswer answer;
        answer.prepare = std::move(reply.prepare);
        return answer;
    }
    if (reply.file) {
        return BodyAnswer(request, reply);
    }
    HttpAnswer answer;
    answer.status = reply.status;
    answer.headers = std::move(reply.headers);
    answer.headers.emplace_back("Content-Type", reply.contentType);
    answer.body = std::move(reply.body);
    return answer;
}

// ReplyBody does not close its descriptor by itself. Each return path here must therefore either
// close body.fd or hand it to the answer; a new path that does neither leaks it.
HttpAnswer GuideServer::BodyAnswer(const HttpRequest& request, ApiReply& reply) {
    ReplyBody& body = *reply.file;
    HttpAnswer answer;
    answer.headers = reply.headers;
    answer.headers.emplace_back("Content-Type", body.contentType);
    if (!body.sha256.empty()) {
        answer.headers.emplace_back(GuideApi::kShaHeader, body.sha256);
    }
    if (!options_.accelRedirectPrefix.empty() && !body.object.empty()) {
        // The front server sends the bytes, ranges and validators itself.
        if (body.fd >= 0) {
            ::close(body.fd);
        }
        answer.headers.emplace_back(
            "X-Accel-Redirect", options_.accelRedirectPrefix + Repository::ObjectName(body.object));
        return answer;
    }
    answer.headers.emplace_back("Accept-Ranges", "bytes");
    answer.headers.emplace_back("ETag", body.etag);
    if (body.immutable) {
        answer.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
    }

    ByteRange range;
    if (std::optional<std::string> header = request.Header("Range")) {
        range = ByteRange::Parse(*header, body.size);
        // A resume against a body that has changed since must not splice two versions: with a
        // stale If-Range the whole new body is sent instead.
        std::optional<std::string> ifRange = request.Header("If-Range");
        // Checked after parsing, so it also overrides an unsatisfiable range. A client resuming at
        // byte 500 with an old ETag, against a new body of 300 bytes, gets all 300 bytes instead
        // of a 416.
        if (ifRange && *ifRange != body.etag) {
            range = ByteRange{};
        }
    }
    auto closeFile = [&] {
        if (body.fd >= 0) {
            ::close(body.fd);
            body.fd = -1;
        }
    };
    if (range.kind == ByteRange::Kind::kUnsatisfiable) {
        closeFile();
        answer.status = 416;
        answer.headers.emplace_back("Content-Range", "bytes */" + std::to_string(body.size));
        return answer;
    }
    // An empty body needs neither file nor source, so the descriptor is closed here and only the
    // headers are sent.
    if (body.size == 0) {
        closeFile();
        return answer;
    }
    std::uint64_t offset = 0;
    std::uint64_t length = body.size;
    // Both ends are inclusive: "bytes=200-499" of a 1000-byte body gives offset 200, length 300
    // and "bytes 200-499/1000".
    if (range.kind == ByteRange::Kind::kPart) {
        offset = range.first;
        length = range.Length();
        answer.status = 206;
        answer.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                         std::to_string(range.last) + "/" +
                                                         std::to_string(body.size));
    }
    if (body.source) {
        answer.source = body.source;
        answer.sourceOffset = offset;
        answer.sourceLength = length;
    } else {
        // The descriptor now belongs to the answer; -1 marks it as given away.
        answer.file = HttpFileBody{body.fd, offset, length};
        body.fd = -1;
    }
    return answer;
}

// The raw target carries the API key as a path segment, so the ForLog form is written instead.
void GuideServer::LogRequest(const HttpRequest& request, int status, std::uint64_t length) {
    spdlog::info("{} {} {} {} {}", request.remoteAddress, request.method,
                 RequestPath::ForLog(request.target, ApiKey()), status, length);
}

// Safe to call twice, as the destructor does after an explicit Stop. Listeners end first because
// their requests use the API and the state; the repository goes last because the maintenance
// thread publishes into it.
void GuideServer::Stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    for (auto& listener : listeners_) {
        listener->Stop();
    }
    listeners_.clear();
    {
        // Without the lock, the flag could be set between Maintain's check and its sleep; the
        // notification would be missed and the join would last a whole interval.
        std::lock_guard lock(maintainMutex_);
        stopping_ = true;
    }
    maintainWake_.notify_all();
    if (maintainer_.joinable()) {
        maintainer_.join();
    }
    if (state_) {
        state_->Stop();
    }
    if (ownsRepository_) {
        // The server's own repository of a content directory: no other process knows it.
        std::error_code ec;
        // The error_code form is used so that a failed removal does not throw out of the
        // destructor.
        fs::remove_all(options_.repoDir, ec);
    }
}

}  // namespace vireon
