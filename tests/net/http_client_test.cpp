// The HTTP client against a cpp-httplib server on loopback: the two request styles, escaping,
// redirects, downloads to a file with resume, stalls, the network switch and cancelling.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "platform/net/http_client.h"
#include "test_server.h"

namespace vireon {
namespace {

using namespace vireon::testing;
using namespace std::chrono_literals;

// Runs the HTTP client end to end over real loopback connections. The fixture registers routes
// that answer properly, break off, stall or ignore Range, then starts the server and builds the
// client. Tests issue a request, wait for its answer and compare it with what the routes recorded
// and what lies on disk. Handlers run on the server's threads while the test thread reads their
// records, so those sit behind a mutex or in atomics. Answers that need an exact status line come
// from a raw server sending fixed bytes.
constexpr const char* kHtml = "<html><body>Not here</body></html>";

// The fixed seed gives the same bytes on every run, so a failure repeats. Bytes without a pattern
// matter for the resume tests: in a body of one repeated letter, a part continued at the wrong
// offset would still compare equal.
std::string MakePackage(std::size_t size) {
    std::mt19937 random(42);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// One server and one client with default settings per test. Tests that need other limits build a
// client of their own, because the settings are handed over at construction.
class HttpClientTest : public ::testing::Test {
protected:
    // Order matters here: the routes are in place before the server starts, and the client comes
    // last, from the fixture's settings. The handlers capture `this`, so they may use the members
    // only while the fixture lives.
    void SetUp() override {
        auto& routes = server.Routes();
        routes.Get("/ok", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello", "text/plain");
        });
        routes.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content(kHtml, "text/html");
        });
        routes.Get(R"(/echo/.*)", [](const httplib::Request& req, httplib::Response& res) {
            // `target` is the request target as it came over the wire; the decoded path would hide
            // whether the client escaped anything.
            res.set_content(req.target, "text/plain");
        });
        // The port is the client's end of the TCP connection, so two equal answers mean that one
        // connection served both requests.
        routes.Get("/port", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::to_string(req.remote_port), "text/plain");
        });
        routes.Get("/to-http", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(server.Url("/ok"));
        });
        // The package, with Range answered by cpp-httplib (206, or 416 past the end).
        routes.Get("/package", [this](const httplib::Request& req, httplib::Response& res) {
            Record(req);
            res.set_header("X-Content-SHA256", sha);
            res.set_content(package, "application/zip");
        });
        // The first request without Range breaks off half-way, as a dropped connection would.
        routes.Get("/package-cut", [this](const httplib::Request& req, httplib::Response& res) {
            Record(req);
            res.set_header("X-Content-SHA256", sha);
            if (req.has_header("Range")) {
                res.set_content(package, "application/zip");
                return;
            }
            // The whole length, 307200 bytes, is announced, but the provider writes 153600 and
            // returns false when it is called again at that offset. The connection then closes
            // short of the announced length, which the client has to notice. No flag is kept, so
            // each request without Range is cut.
            res.set_content_provider(
                package.size(), "application/zip",
                [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset >= package.size() / 2)
                        return false;
                    sink.write(package.data(), package.size() / 2);
                    return true;
                });
        });
        // A server that ignores Range and always sends the whole package.
        routes.Get("/package-whole", [this](const httplib::Request& req, httplib::Response& res) {
            Record(req);
            // Set explicitly so that a request with Range is also answered 200, which tells the
            // client that the body starts at byte 0.
            res.status = 200;
            res.set_header("X-Content-SHA256", sha);
            // Chunked, so no length is announced and the client can learn the size only by
            // counting. The first call sends everything; the next one arrives with offset 307200
            // and ends the body.
            res.set_chunked_content_provider("application/zip",
                                             [this](std::size_t offset, httplib::DataSink& sink) {
                                                 if (offset == 0)
                                                     sink.write(package.data(), package.size());
                                                 else
                                                     sink.done();
                                                 return true;
                                             });
        });
        // Sends ten bytes of a longer body, then nothing until the test ends.
        routes.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            // The second call comes with offset 10 and blocks this server thread until it is
            // released or 30 s are over. Tests waiting for `bytesReceived == 10` therefore catch
            // the request while it is certainly still running.
            res.set_content_provider(
                1000, "application/octet-stream",
                [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset == 0) {
                        sink.write("0123456789", 10);
                        return true;
                    }
                    server.WaitForRelease(30s);
                    return false;
                });
        });
        // Answers with its headers, then sends nothing until the test ends.
        routes.Get("/silent", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1000, "application/octet-stream",
                                     [this](std::size_t, std::size_t, httplib::DataSink&) {
                                         server.WaitForRelease(30s);
                                         return false;
                                     });
        });
        // Holds each answer 20 ms and counts how many requests it serves at the same time.
        routes.Get("/slow", [this](const httplib::Request& req, httplib::Response& res) {
            // Keeps the highest number of requests seen at once. A failed exchange reloads `seen`,
            // so the loop ends when this value is stored or when another thread has already stored
            // one at least as high.
            int now = ++slowActive;
            int seen = slowMaxActive.load();
            while (now > seen && !slowMaxActive.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(20ms);
            --slowActive;
            {
                std::lock_guard lock(mutex);
                slowPorts.push_back(req.remote_port);
            }
            // Counted after the port is recorded, so a test that sees `slowServed` reach 5 also
            // finds five entries in `slowPorts`.
            ++slowServed;
            res.set_content("slow", "text/plain");
        });
        server.Start();
        http = std::make_unique<HttpClient>(settings);
    }

    // A missing header gives an empty string, so an entry of "" stands for a request that asked
    // for the whole file.
    void Record(const httplib::Request& req) {
        std::lock_guard lock(mutex);
        ranges.push_back(req.get_header_value("Range"));
    }
    // "(no request)" keeps a server that was never asked apart from one asked without Range, which
    // gives "".
    std::string LastRange() {
        std::lock_guard lock(mutex);
        return ranges.empty() ? "(no request)" : ranges.back();
    }

    const std::string package = MakePackage(300 * 1024);
    // Computed from `package`, so it has to stay declared after it: members are initialised in the
    // order of their declaration. The same holds for `file`, which needs `dir`.
    const std::string sha = Sha256Hex(package);
    TempDir dir;
    std::filesystem::path file = dir.Path() / "Downloads" / "H8-001.zip";
    HttpSettings settings;
    // Guards `ranges` and `slowPorts`, which server threads append to. `package` and `sha` need no
    // lock because they never change once built.
    std::mutex mutex;
    std::vector<std::string> ranges;
    std::atomic<int> slowActive{0};
    std::atomic<int> slowMaxActive{0};
    std::atomic<int> slowServed{0};
    std::vector<int> slowPorts;
    // Declared before the client, so the client (and its connections) go first.
    TestServer server;
    std::unique_ptr<HttpClient> http;
};

// The table separates two kinds of failure. `transportError` means that no usable answer came, and
// the status is then 0. A 404 is not a transport error in either style: the web request leaves
// `error` empty, the simple download fills it with "404 Not Found", and both hand over the page as
// the body.
TEST_F(HttpClientTest, EachStyleJudgesTheOutcomeByItsRule) {
    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/ok";
    struct Case {
        HttpRequestStyle style;
        std::string url;
        bool transportError;
        std::string error;  // "*" for any non-empty text
        long status;
        std::string body;
    };
    const Case cases[] = {
        {HttpRequestStyle::WebRequest, server.Url("/ok"), false, "", 200, "hello"},
        {HttpRequestStyle::SimpleDownload, server.Url("/ok"), false, "", 200, "hello"},
        // An error page reaches a web-request caller as an ordinary body.
        {HttpRequestStyle::WebRequest, server.Url("/missing"), false, "", 404, kHtml},
        {HttpRequestStyle::SimpleDownload, server.Url("/missing"), false, "404 Not Found", 404,
         kHtml},
        {HttpRequestStyle::WebRequest, closed, true, "*", 0, ""},
        {HttpRequestStyle::SimpleDownload, closed, true, "*", 0, ""},
        // A redirect may not lead away from HTTPS.
        {HttpRequestStyle::WebRequest, server.Url("/to-http"), true, "*", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + (c.style == HttpRequestStyle::WebRequest ? " web" : " simple"));
        HttpResponse r =
            Await(c.style == HttpRequestStyle::WebRequest ? http->WebRequest(c.url)
                                                          : http->SimpleDownload(c.url));
        EXPECT_EQ(r.transportError, c.transportError);
        if (c.error == "*")
            EXPECT_FALSE(r.error.empty());
        else
            EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
    }
}

// A raw server is used because the status line itself is under test: with its own reason, with
// none, and with only the blank after the code. The last two fall back to the standard text for
// 404, while a 200 gives no error even though its line carries "OK".
TEST_F(HttpClientTest, ReasonComesFromTheStatusLineOrTheStandardTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"HTTP/1.1 503 Down For Maintenance\r\nContent-Length: 0\r\n\r\n",
         "503 Down For Maintenance"},
        {"HTTP/1.1 404\r\nContent-Length: 0\r\n\r\n", "404 Not Found"},
        {"HTTP/1.1 404 \r\nContent-Length: 0\r\n\r\n", "404 Not Found"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", ""},
    };
    for (const auto& [answer, error] : cases) {
        RawServer raw(answer);
        EXPECT_EQ(Await(http->SimpleDownload(raw.Url("/x"))).error, error) << answer;
    }
}

// The two blanks show both halves of the rule: the raw one before "13:04:59" goes out as %20, and
// the one already written as %20 stays so instead of turning into %2520.
TEST_F(HttpClientTest, EscapesWhatAPathCannotCarryAndKeepsExistingEscapes) {
    HttpResponse r = Await(http->WebRequest(server.Url("/echo/H8/2019-05-07 13:04:59/A%20B/K")));
    EXPECT_EQ(r.body, "/echo/H8/2019-05-07%2013:04:59/A%20B/K");
}

TEST_F(HttpClientTest, ReusesTheConnection) {
    std::string first = Await(http->WebRequest(server.Url("/port"))).body;
    std::string second = Await(http->WebRequest(server.Url("/port"))).body;
    // Two failed requests would both have empty bodies and compare equal, so the first must be
    // shown to hold a port.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, second);
}

TEST_F(HttpClientTest, BodyOverTheMemoryLimitIsATransportError) {
    HttpSettings small;
    // "hello" has five bytes, one more than allowed. The body then comes back empty, not cut to
    // its first four bytes.
    small.maxMemoryBodyBytes = 4;
    HttpClient limited(small);
    HttpResponse r = Await(limited.WebRequest(server.Url("/ok")));
    EXPECT_TRUE(r.transportError);
    EXPECT_TRUE(r.body.empty());
}

// The limit is inclusive. With 307200 bytes in the package, a limit of 307199 refuses it and
// 307200 lets it through, whether the client reads the length from the header or has to count
// chunks.
TEST_F(HttpClientTest, ABodyOverTheRequestsOwnLimitEndsItAndOneAtTheLimitComes) {
    const std::uint64_t whole = package.size();
    struct Case {
        const char* label;
        const char* path;  // /package announces its length, /package-whole is chunked
        std::uint64_t limit;
        bool refused;
    };
    const Case cases[] = {
        {"announced, one byte over", "/package", whole - 1, true},
        {"announced, exactly the limit", "/package", whole, false},
        {"chunked, one byte over", "/package-whole", whole - 1, true},
        {"chunked, exactly the limit", "/package-whole", whole, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A part left by the case before would turn this request into a resume.
        std::filesystem::remove(file);
        HttpResponse r =
            Await(http->DownloadToFileInTurn(server.Url(c.path), file,
                                             HttpRequestStyle::SimpleDownload, false, c.limit)
                      .result);
        if (c.refused) {
            EXPECT_TRUE(r.transportError);
            EXPECT_EQ(r.error, "The answer is larger than " + std::to_string(c.limit) + " bytes");
            // What was kept never passes the limit; a body announced too long is refused before
            // any of it is written.
            std::error_code ec;
            bool kept = std::filesystem::exists(file);
            // The size is asked for only if the file exists: for a missing file `file_size`
            // returns the largest value of its type, which would fail the comparison.
            EXPECT_LE(kept ? std::filesystem::file_size(file, ec) : 0, c.limit);
            if (std::string_view(c.path) == "/package") {
                EXPECT_FALSE(kept);
            }
        } else {
            EXPECT_EQ(r.error, "");
            EXPECT_TRUE(ReadFile(file) == package);
        }
    }
    // The same limit on a body held in memory: "hello" is five bytes.
    EXPECT_EQ(Await(http->SimpleDownloadInTurn(server.Url("/ok"), 4).result).error,
              "The answer is larger than 4 bytes");
    EXPECT_EQ(Await(http->SimpleDownloadInTurn(server.Url("/ok"), 5).result).body, "hello");
}

// The length comes from the header of an answer without a body. The 404 shows that a HEAD request
// reports an error status in `error`, as a simple download does, and not as a web request.
TEST_F(HttpClientTest, AHeadRequestGivesTheLengthWithoutTheBody) {
    HttpResponse r = Await(http->Head(server.Url("/package")));
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentLength, static_cast<std::int64_t>(package.size()));
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(Await(http->Head(server.Url("/missing"))).error, "404 Not Found");
}

// The first attempt leaves a true prefix of the package on disk, and the second finds it there and
// asks only for the rest. How much arrived before the break is taken from the file, not assumed to
// be exactly half, so the expected Range is built from `part.size()`.
TEST_F(HttpClientTest, InterruptedDownloadResumesFromThePartialFile) {
    FileDownload first = http->DownloadToFile(server.Url("/package-cut"), file);
    HttpResponse cut = Await(first.result);
    EXPECT_TRUE(cut.transportError);
    std::string part = ReadFile(file);
    ASSERT_GT(part.size(), 0u);
    ASSERT_LT(part.size(), package.size());
    EXPECT_EQ(part, package.substr(0, part.size()));
    EXPECT_EQ(LastRange(), "");

    FileDownload second = http->DownloadToFile(server.Url("/package-cut"), file);
    HttpResponse r = Await(second.result);
    ASSERT_FALSE(r.transportError) << r.error;
    EXPECT_EQ(LastRange(), "bytes=" + std::to_string(part.size()) + "-");
    EXPECT_EQ(r.status, 206);
    EXPECT_TRUE(r.resumed);
    EXPECT_TRUE(ReadFile(file) == package);
    EXPECT_EQ(r.file, file);
    EXPECT_EQ(r.fileBytes, package.size());
    // The hash covers the whole file, including the bytes written by the first attempt; a hash of
    // the second transfer alone would not match.
    EXPECT_EQ(r.fileSha256, sha);
    EXPECT_EQ(r.announcedSha256, sha);
    EXPECT_TRUE(r.body.empty());
    // Progress counts from the start of the file, not of this transfer: the 206 answer carries
    // only the remainder, yet both numbers end at 307200.
    EXPECT_EQ(second.progress->bytesReceived, package.size());
    EXPECT_EQ(second.progress->totalBytes, static_cast<std::int64_t>(package.size()));
    EXPECT_TRUE(second.progress->finished);
}

// Whatever lies on disk beforehand, the outcome is the same: status 200, `resumed` false and
// exactly the package in the file. What differs is the last Range seen. For the longer file it is
// empty because the refused request was followed by a second one without Range.
TEST_F(HttpClientTest, DownloadStartsOverWhenThePartCannotBeContinued) {
    struct Case {
        const char* name;
        bool prefill;
        std::string before;
        std::string path;
        std::string lastRange;  // of the last request the server saw
    };
    // Four bytes too many, so the range would begin at 307204, past the end of the package.
    const std::string longer = package + "tail";
    const Case cases[] = {
        {"no file", false, "", "/package", ""},
        {"empty file", true, "", "/package", ""},
        // The server refuses a range past its end (416); the client fetches the whole.
        {"longer than the package", true, longer, "/package", ""},
        // A server that ignores Range answers 200; its body replaces the part.
        {"server ignores Range", true, std::string(1000, 'x'), "/package-whole", "bytes=1000-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        if (c.prefill)
            WriteFile(file, c.before);
        HttpResponse r = Await(http->DownloadToFile(server.Url(c.path), file).result);
        ASSERT_FALSE(r.transportError) << r.error;
        EXPECT_EQ(r.status, 200);
        EXPECT_FALSE(r.resumed);
        EXPECT_EQ(LastRange(), c.lastRange);
        EXPECT_TRUE(ReadFile(file) == package);
        EXPECT_EQ(r.fileSha256, sha);
        EXPECT_EQ(r.announcedSha256, sha);
    }
}

// An error page must not be appended to a part that can still be resumed, nor replace it. The page
// goes to `body`, the 1000 bytes on disk stay as they were, and `fileSha256` stays empty because
// no file was completed.
TEST_F(HttpClientTest, ErrorAnswerOfADownloadStaysInMemoryAndKeepsThePart) {
    WriteFile(file, package.substr(0, 1000));
    RawServer raw("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: " +
                  std::to_string(std::strlen(kHtml)) + "\r\n\r\n" + kHtml);
    HttpResponse r = Await(
        http->DownloadToFile(raw.Url("/release/H8-001/K"), file, HttpRequestStyle::SimpleDownload)
            .result);
    EXPECT_FALSE(r.transportError);
    EXPECT_EQ(r.error, "404 Not Found");
    EXPECT_EQ(r.body, kHtml);
    EXPECT_TRUE(r.fileSha256.empty());
    EXPECT_TRUE(ReadFile(file) == package.substr(0, 1000));
}

// The stall limit is the client's parameter, here 1 s. The server sends no byte of the body:
// libcurl judges the speed over its last five seconds, so a stall after some bytes would be
// noticed only once those bytes fell out of that span, five seconds later.
TEST_F(HttpClientTest, StalledServerEndsAsTransportErrorAfterTheStallLimit) {
    HttpSettings quick;
    quick.stallSeconds = 1;
    HttpClient impatient(quick);
    auto start = std::chrono::steady_clock::now();
    HttpResponse r = Await(impatient.SimpleDownload(server.Url("/silent")));
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(r.transportError);
    EXPECT_NE(r.error.find("too slow"), std::string::npos) << r.error;
    // The server would stall for 30 s; the client gives up after its 1 s limit.
    EXPECT_GE(seconds, 0.9);
    EXPECT_LT(seconds, 3.0);
}

// Waiting for the ten bytes first makes sure that the cancel hits a running transfer and that
// there is a part to keep.
TEST_F(HttpClientTest, CancelEndsADownloadKeepsItsPartAndLeavesOthersRunning) {
    FileDownload stalled = http->DownloadToFile(server.Url("/stall"), file);
    ASSERT_TRUE(DrainUntil([&] { return stalled.progress->bytesReceived == 10; }));
    EXPECT_EQ(stalled.progress->totalBytes, 1000);
    // Another request is not held up by the stalled one.
    EXPECT_EQ(Await(http->WebRequest(server.Url("/ok"))).body, "hello");
    EXPECT_FALSE(stalled.result.Done());

    http->Cancel(stalled.id);
    // The route holds its answer for 30 s, so a result within 5 s comes from the cancel and not
    // from the server giving up.
    HttpResponse r = Await(stalled.result, 5s);
    EXPECT_TRUE(r.transportError);
    EXPECT_EQ(r.error, HttpClient::kCancelled);
    EXPECT_EQ(ReadFile(file), "0123456789");
}

// The server stays up throughout, so each failure here comes from the switch alone. It ends the
// running transfer, refuses new requests and makes the connection check false; switching back
// needs no new client.
TEST_F(HttpClientTest, NetworkSwitchFailsEveryRequestAtOnce) {
    FileDownload stalled = http->DownloadToFile(server.Url("/stall"), file);
    ASSERT_TRUE(DrainUntil([&] { return stalled.progress->bytesReceived == 10; }));

    http->SetNetworkAvailable(false);
    EXPECT_FALSE(http->NetworkReachable());
    HttpResponse running = Await(stalled.result, 5s);
    EXPECT_TRUE(running.transportError);
    EXPECT_EQ(running.error, "Network unreachable");
    HttpResponse fresh = Await(http->SimpleDownload(server.Url("/ok")), 5s);
    EXPECT_TRUE(fresh.transportError);
    EXPECT_EQ(fresh.error, "Network unreachable");
    EXPECT_FALSE(Await(http->CheckConnection(server.Url("/ok")), 5s));

    http->SetNetworkAvailable(true);
    EXPECT_TRUE(http->NetworkReachable());
    EXPECT_EQ(Await(http->WebRequest(server.Url("/ok"))).body, "hello");
}

// Requests to memory (0, 2, 4) and to files (1, 3) alternate to show that both kinds share one
// queue. A highest count of 1 proves that they never overlap, and equal ports prove that the queue
// keeps to one connection.
TEST_F(HttpClientTest, RequestsInTurnRunOneAtATimeAndGoOnWithoutTheUiThread) {
    std::vector<Pending<HttpResponse>> results;
    for (int i = 0; i < 5; ++i) {
        if (i % 2 == 0)
            results.push_back(http->SimpleDownloadInTurn(server.Url("/slow")));
        else
            results.push_back(http->DownloadToFileInTurn(server.Url("/slow"),
                                                         dir.Path() / std::to_string(i),
                                                         HttpRequestStyle::SimpleDownload, false)
                                  .result);
    }
    // The UI thread takes no answer yet: the worker goes from one request to the next itself.
    auto limit = std::chrono::steady_clock::now() + 10s;
    // This loop only sleeps and polls; awaiting a result here would let the UI thread take answers
    // and spoil the point. The five requests need about 100 ms, so 10 s is reached only if the
    // queue stands still.
    while (slowServed < 5 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(slowServed.load(), 5);
    EXPECT_EQ(slowMaxActive.load(), 1);
    for (int i = 0; i < 5; ++i) {
        HttpResponse r = Await(results[i]);
        EXPECT_EQ(r.error, "") << i;
        EXPECT_EQ(i % 2 == 0 ? r.body : ReadFile(dir.Path() / std::to_string(i)), "slow") << i;
    }
    std::lock_guard lock(mutex);
    ASSERT_EQ(slowPorts.size(), 5u);
    for (int port : slowPorts)
        EXPECT_EQ(port, slowPorts.front());
}

// The stalled download holds the turn while three requests queue behind it. Cancelling two of them
// must neither touch the running one nor let `next` start early; only the end of the stalled one
// does that.
TEST_F(HttpClientTest, RequestInTurnWaitsForTheOneBeforeAndCanBeCancelledWhileWaiting) {
    FileDownload stalled = http->DownloadToFileInTurn(server.Url("/stall"), file);
    ASSERT_TRUE(DrainUntil([&] { return stalled.progress->bytesReceived == 10; }));
    FileDownload waiting = http->DownloadToFileInTurn(server.Url("/ok"), dir.Path() / "waiting");
    Pending<HttpResponse> next = http->SimpleDownloadInTurn(server.Url("/ok"));
    // The form with a second argument returns an id along with the result, which `Cancel` needs.
    // The plain form used for `next` returns the result alone.
    FileDownload text = http->SimpleDownloadInTurn(server.Url("/ok"), 0);
    // A request not in turn is not held up.
    EXPECT_EQ(Await(http->WebRequest(server.Url("/ok"))).body, "hello");
    EXPECT_FALSE(waiting.result.Done());
    EXPECT_FALSE(next.Done());

    // A text waiting for its turn is cancelled by its id as well.
    http->Cancel(text.id);
    EXPECT_EQ(Await(text.result, 5s).error, HttpClient::kCancelled);
    http->Cancel(waiting.id);
    HttpResponse cancelled = Await(waiting.result, 5s);
    EXPECT_EQ(cancelled.error, HttpClient::kCancelled);
    // It was cancelled before its turn came, so not even an empty file was made.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "waiting"));
    EXPECT_FALSE(next.Done());
    EXPECT_FALSE(stalled.result.Done());

    // The next one starts as soon as the running one ends.
    http->Cancel(stalled.id);
    EXPECT_EQ(Await(stalled.result, 5s).error, HttpClient::kCancelled);
    EXPECT_EQ(Await(next, 5s).body, "hello");
}

// Turning the network off fails the request holding the turn and the one that has not started. The
// last request shows that the queue is not left blocked by them and takes new work once the
// network is back.
TEST_F(HttpClientTest, NetworkSwitchFailsRequestsWaitingForTheirTurn) {
    FileDownload stalled = http->DownloadToFileInTurn(server.Url("/stall"), file);
    ASSERT_TRUE(DrainUntil([&] { return stalled.progress->bytesReceived == 10; }));
    Pending<HttpResponse> waiting = http->SimpleDownloadInTurn(server.Url("/ok"));
    http->SetNetworkAvailable(false);
    EXPECT_EQ(Await(stalled.result, 5s).error, HttpClient::kNetworkUnreachable);
    EXPECT_EQ(Await(waiting, 5s).error, HttpClient::kNetworkUnreachable);
    http->SetNetworkAvailable(true);
    EXPECT_EQ(Await(http->SimpleDownloadInTurn(server.Url("/ok")), 5s).body, "hello");
}

// A server that answers 404 is reachable, yet the probe says no: it needs an answer without an
// error status, not just a connection.
TEST_F(HttpClientTest, ConnectionProbeCountsOnlyAnErrorFreeAnswer) {
    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    EXPECT_TRUE(Await(http->CheckConnection(server.Url("/ok"))));
    EXPECT_FALSE(Await(http->CheckConnection(server.Url("/missing"))));
    EXPECT_FALSE(Await(http->CheckConnection(closed)));
}

}  // namespace
}  // namespace vireon
