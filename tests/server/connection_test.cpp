// The guide server as clients on real networks meet it: slow and stalled clients, oversized
// request heads, pipelined requests and packages that change while they are downloaded. Raw
// sockets on loopback, so a test can send exactly the bytes a misbehaving client would.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/archive/zip_reader.h"
#include "server/guide_server.h"
#include "test_content.h"

namespace vireon::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class Socket {
public:
    // receiveBuffer > 0: the socket's receive buffer, set before connecting.
    explicit Socket(int port, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) {
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ =
            ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~Socket() { ::close(fd_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool connected() const { return connected_; }

    // Sends everything or returns false. One send may accept only part of the bytes, so the loop
    // drops what was taken and goes on with the rest.
    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            // MSG_NOSIGNAL turns writing to a connection the server has closed into an error
            // return. Without it SIGPIPE would end the whole test program.
            ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // Up to `wanted` bytes, waiting at most `limit` for each piece; stops early at the end of
    // the stream, which `closed` then reports.
    std::string Receive(std::size_t wanted, std::chrono::milliseconds limit) {
        std::string out;
        char buffer[65536];
        while (out.size() < wanted) {
            pollfd waiting{fd_, POLLIN, 0};
            // A timeout leaves closed_ as it was, so callers can tell a silent server from one
            // that hung up. The limit starts anew for each piece, so the whole call may take
            // longer.
            if (::poll(&waiting, 1, static_cast<int>(limit.count())) <= 0) {
                break;
            }
            // Never reads past the wanted count; further bytes stay in the socket for the next
            // call.
            ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, wanted - out.size()), 0);
            // Zero is an orderly end and a negative value an error such as a reset. Both count as
            // closed, and what arrived before is still returned.
            if (got <= 0) {
                closed_ = true;
                break;
            }
            out.append(buffer, static_cast<std::size_t>(got));
        }
        return out;
    }

    // Changes only inside Receive, so a hang-up is not seen until the test reads again. Once true
    // it stays true.
    bool closed() const { return closed_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
};

// Every line in extraHeaders must bring its own line end, because only the blank line that
// finishes the head is added. Without "Connection: close" an HTTP/1.1 connection stays open after
// the answer.
std::string Request(std::string_view path, std::string_view extraHeaders = "") {
    return "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
           std::string(extraHeaders) + "\r\n";
}

// Reads the three digits at offset 9, as in "HTTP/1.1 200". An empty or cut-off answer gives 0,
// which the tests use to recognise that nothing was answered. With several answers in one string
// it sees the first.
int StatusOf(const std::string& response) {
    if (response.rfind("HTTP/1.1 ", 0) != 0 || response.size() < 12) {
        return 0;
    }
    return std::stoi(response.substr(9, 3));
}

// Each test fills content_ and then starts its own server with the time limits it is about.
// Members are destroyed in reverse order, so the server object goes before the directory object it
// reads from.
class ConnectionTest : public ::testing::Test {
protected:
    void StartServer(std::chrono::seconds headerTimeout, std::chrono::seconds idleTimeout) {
        GuideServerOptions options;
        options.contentDir = content_.path();
        // Port 0 lets the system pick a free port, so tests can run side by side.
        options.http.push_back({"127.0.0.1", 0});
        options.rescanInterval = std::chrono::milliseconds(0);
        options.threads = 2;
        options.logRequests = false;
        options.headerTimeout = headerTimeout;
        options.idleTimeout = idleTimeout;
        auto started = GuideServer::Start(std::move(options));
        ASSERT_TRUE(started) << started.error();
        server_ = std::move(started).value();
        const std::string& url = server_->BaseUrls().front();
        port_ = std::stoi(url.substr(url.rfind(':') + 1));
    }

    // The key is the last path segment, so rest has to end with a slash.
    std::string Keyed(std::string_view rest) {
        return "/api/" + std::string(rest) + std::string(kTestKey);
    }

    TempDir content_;
    std::unique_ptr<GuideServer> server_;
    int port_ = 0;
};

TEST_F(ConnectionTest, ClientsThatTrickleTheirHeadDoNotHoldUpOthers) {
    WriteContent(content_.path());
    // Both limits are far above the 5 seconds the normal client waits, so it cannot be served
    // merely because slow clients were dropped in the meantime.
    StartServer(std::chrono::seconds(30), std::chrono::seconds(60));
    // More slow clients than a thread-per-connection server has threads (two here).
    std::vector<std::unique_ptr<Socket>> slow;
    for (int i = 0; i < 64; ++i) {
        slow.push_back(std::make_unique<Socket>(port_));
        ASSERT_TRUE(slow.back()->connected());
        // Stops in the middle of the request line. The sockets stay in the vector, and so stay
        // open, until the test ends.
        ASSERT_TRUE(slow.back()->Send("GET /api/getLan"));
    }
    Socket normal(port_);
    // The close makes the answer end with the stream; otherwise Receive would sit out its full
    // limit.
    ASSERT_TRUE(normal.Send(Request(Keyed("getLangs//"), "Connection: close\r\n")));
    std::string answer = normal.Receive(1 << 20, std::chrono::milliseconds(5000));
    EXPECT_EQ(StatusOf(answer), 200) << answer;
    EXPECT_NE(answer.find("\"langs\""), std::string::npos);
}

// The idle limit is 60 seconds here, so only the one-second limit for the head can end this
// connection.
TEST_F(ConnectionTest, AHeadNotCompleteWithinTheLimitIsDroppedHoweverSlowlyItMoves) {
    WriteContent(content_.path());
    StartServer(std::chrono::seconds(1), std::chrono::seconds(60));
    Socket slow(port_);
    ASSERT_TRUE(slow.connected());
    // A byte every 100 ms keeps the connection from ever standing idle; the whole head would
    // take about 9 s.
    std::string head = Request(Keyed("getLangs//"));
    std::size_t sent = 0;
    while (sent < head.size() && !slow.closed()) {
        if (!slow.Send(head.substr(sent, 1))) {
            break;
        }
        ++sent;
        // Serves as the pause between bytes, as no answer is due yet, and also notices when the
        // server closes.
        slow.Receive(1, std::chrono::milliseconds(100));
    }
    EXPECT_LT(sent, head.size()) << "the server waited for the whole head";
    // It was dropped without an answer.
    EXPECT_EQ(StatusOf(slow.Receive(1000, std::chrono::milliseconds(100))), 0);
}

// The idle limit must measure time without progress and not the length of the transfer. The 8 MiB
// take at least 16 reads of 512 KiB with a pause of 150 ms after each, about 2.4 seconds against a
// limit of one, while no single pause comes near the limit.
TEST_F(ConnectionTest, ASlowButMovingDownloadIsNeverCut) {
    WriteContent(content_.path());
    // A large file, so the download cannot fit into the socket buffers at once.
    WriteFile(content_.path(), "cabin/files/big.mp4", NoiseBytes(8 << 20, 7));
    StartServer(std::chrono::seconds(30), std::chrono::seconds(1));
    Socket reader(port_);
    ASSERT_TRUE(reader.Send(Request("/api/downloadFile/big.mp4", "Connection: close\r\n")));
    std::string received;
    auto started = Clock::now();
    // Well under the link's speed: 512 KiB every 150 ms, for longer than the idle limit.
    while (!reader.closed() && received.size() < (8u << 20) + 1000) {
        received += reader.Receive(512 * 1024, std::chrono::milliseconds(2000));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    // Guards the test itself: a download quicker than the idle limit would prove nothing.
    EXPECT_GT(Clock::now() - started, std::chrono::seconds(1));
    std::size_t bodyStart = received.find("\r\n\r\n");
    ASSERT_NE(bodyStart, std::string::npos);
    EXPECT_EQ(StatusOf(received), 200);
    // The 4 is the blank line between head and body.
    EXPECT_EQ(received.size() - bodyStart - 4, 8u << 20);
}

TEST_F(ConnectionTest, AStalledClientIsDroppedAfterTheIdleLimit) {
    WriteContent(content_.path());
    StartServer(std::chrono::seconds(30), std::chrono::seconds(1));
    Socket idle(port_);
    ASSERT_TRUE(idle.Send(Request(Keyed("getLangs//"))));
    // The answer is shorter than the requested count and the connection is kept alive, so this
    // waits on after it. The idle limit may already expire during that wait; closed() then stays
    // true through the next call.
    EXPECT_EQ(StatusOf(idle.Receive(1 << 16, std::chrono::milliseconds(2000))), 200);
    // Kept alive, then nothing: the server lets go of the connection.
    idle.Receive(1, std::chrono::milliseconds(4000));
    EXPECT_TRUE(idle.closed());
}

TEST_F(ConnectionTest, OversizedHeadsAreRefusedWith431) {
    WriteContent(content_.path());
    StartServer(std::chrono::seconds(30), std::chrono::seconds(60));
    // Builds count header lines with distinct names: headers(2, 4) gives "X-H0: vvvv" and "X-H1:
    // vvvv".
    auto headers = [](int count, std::size_t valueSize) {
        std::string out;
        for (int i = 0; i < count; ++i) {
            out += "X-H" + std::to_string(i) + ": " + std::string(valueSize, 'v') + "\r\n";
        }
        return out;
    };
    struct Case {
        const char* what;
        std::string extra;
        int status;
    };
    // Request adds Host and the loop adds Connection, so 98 extra lines make exactly 100, the
    // largest accepted count, and 99 make 101. The last two cases are large in bytes, one through
    // a single value and one through sheer number, about 1.3 MB.
    const Case cases[] = {
        {"100 header lines", headers(98, 4), 200},  // with Host and Connection: 100
        {"101 header lines", headers(99, 4), 431},
        {"one huge header", headers(1, 200 * 1024), 431},
        {"100,000 small headers", headers(100000, 1), 431},
    };
    for (const Case& c : cases) {
        Socket client(port_);
        // The result of Send is ignored because the server may refuse and close before it has
        // taken the whole head.
        client.Send(Request(Keyed("getLangs//"), c.extra + "Connection: close\r\n"));
        EXPECT_EQ(StatusOf(client.Receive(1 << 16, std::chrono::milliseconds(5000))), c.status)
            << c.what;
    }
}

// What nginx refuses in a request head, the server refuses too, with 400, and closes the
// connection; the forms nginx accepts still pass.
TEST_F(ConnectionTest, MalformedHeadsAreRefusedWith400) {
    WriteContent(content_.path());
    StartServer(std::chrono::seconds(30), std::chrono::seconds(60));
    const std::string path = Keyed("getLangs//");
    struct Case {
        const char* what;
        std::string head;
        int status;
    };
    const Case cases[] = {
        {"a plain request", "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n", 200},
        {"HTTP/1.0 without Host", "GET " + path + " HTTP/1.0\r\n\r\n", 200},
        {"blanks around values", "GET " + path + " HTTP/1.1\r\nHost: x   \r\nX-A:  a b \r\n\r\n",
         200},
        {"bare line feeds", "GET " + path + " HTTP/1.1\nHost: x\nX-A: a\n\n", 200},
        {"an empty value", "GET " + path + " HTTP/1.1\r\nHost: x\r\nX-A:\r\n\r\n", 200},
        {"one Content-Length", "GET " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n",
         200},
        {"a raw blank in the target",
         "GET /api/get Langs//" + std::string(kTestKey) + " HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"a NUL in the target",
         "GET " + path + std::string(1, '\0') + "x HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"a control character in the target", "GET " + path + "\x01 HTTP/1.1\r\nHost: x\r\n\r\n",
         400},
        {"DEL in the target", "GET " + path + "\x7f HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"a folded header",
         "GET " + path + " HTTP/1.1\r\nHost: x\r\nX-A: a\r\n b\r\nX-B: c\r\n\r\n", 400},
        {"the last header folded", "GET " + path + " HTTP/1.1\r\nHost: x\r\nX-A: a\r\n\tb\r\n\r\n",
         400},
        {"a folded first line", "GET " + path + " HTTP/1.1\r\n b\r\nHost: x\r\n\r\n", 400},
        {"a NUL in a header",
         "GET " + path + " HTTP/1.1\r\nHost: x\r\nX-A: a" + std::string(1, '\0') +
             "b\r\nX-B: c\r\n\r\n",
         400},
        {"a NUL in the last header",
         "GET " + path + " HTTP/1.1\r\nHost: x\r\nX-A: a" + std::string(1, '\0') + "b\r\n\r\n",
         400},
        {"two Content-Length",
         "GET " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: 5\r\n\r\n",
         400},
        {"the same Content-Length twice",
         "GET " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: 0\r\n\r\n",
         400},
        {"Transfer-Encoding with Content-Length",
         "GET " + path +
             " HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n",
         400},
        {"HTTP/1.1 without Host", "GET " + path + " HTTP/1.1\r\n\r\n", 400},
    };
    for (const Case& c : cases) {
        Socket client(port_);
        ASSERT_TRUE(client.Send(c.head)) << c.what;
        std::string answer = client.Receive(1 << 16, std::chrono::milliseconds(500));
        EXPECT_EQ(StatusOf(answer), c.status) << c.what << ": " << answer.substr(0, 80);
        if (c.status == 400) {
            // Nothing more is read from such a connection.
            client.Receive(1, std::chrono::milliseconds(3000));
            EXPECT_TRUE(client.closed()) << c.what;
        }
    }
}

// A reader far slower than the link, behind socket buffers that hold many seconds of its reading
// (a phone on a slow link after a fast start): the server's socket becomes writable only when
// much of its queue has drained, so it may not write for longer than the idle limit, yet the
// client takes bytes all the time. Judged by the server's writes, such downloads were cut.
TEST_F(ConnectionTest, ASlowReaderBehindLargeBuffersIsNeverCut) {
    WriteContent(content_.path());
    constexpr std::size_t kSize = 24 << 20;
    WriteFile(content_.path(), "cabin/files/big.mp4", NoiseBytes(kSize, 7));
    StartServer(std::chrono::seconds(30), std::chrono::seconds(2));
    Socket reader(port_, 8 << 20);
    ASSERT_TRUE(reader.Send(Request("/api/downloadFile/big.mp4", "Connection: close\r\n")));
    std::string received;
    auto until = Clock::now() + std::chrono::seconds(5);
    while (!reader.closed() && Clock::now() < until) {
        received += reader.Receive(16 * 1024, std::chrono::milliseconds(2000));
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // Whatever the client has not read yet must still all come: a connection the server cut
    // ends early, with only what its buffers held.
    while (!reader.closed() && received.size() < kSize + 4096) {
        received += reader.Receive(1 << 20, std::chrono::milliseconds(2000));
    }
    std::size_t bodyStart = received.find("\r\n\r\n");
    ASSERT_NE(bodyStart, std::string::npos);
    EXPECT_EQ(received.size() - bodyStart - 4, kSize);
}

TEST_F(ConnectionTest, AClientThatStopsReadingIsDroppedAfterTheIdleLimit) {
    WriteContent(content_.path());
    WriteFile(content_.path(), "cabin/files/big.mp4", NoiseBytes(16 << 20, 7));
    StartServer(std::chrono::seconds(30), std::chrono::seconds(1));
    Socket reader(port_);
    ASSERT_TRUE(reader.Send(Request("/api/downloadFile/big.mp4")));
    EXPECT_EQ(StatusOf(reader.Receive(64 * 1024, std::chrono::milliseconds(2000))), 200);
    // Reads nothing more for the idle limit and beyond.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    std::size_t drained = 0;
    while (!reader.closed() && drained < (32u << 20)) {
        drained += reader.Receive(1 << 20, std::chrono::milliseconds(2000)).size();
    }
    EXPECT_TRUE(reader.closed());
    EXPECT_LT(drained, 16u << 20) << "the whole file came: the connection was never dropped";
}

// All three requests leave in one piece, before any answer is read. Each answer is known by a text
// of its own, so their positions in the joined stream give the order.
TEST_F(ConnectionTest, PipelinedRequestsAreAnsweredInOrder) {
    WriteContent(content_.path());
    StartServer(std::chrono::seconds(30), std::chrono::seconds(60));
    Socket client(port_);
    ASSERT_TRUE(client.Send(Request(Keyed("getLangs//")) + Request(Keyed("getIconInfos/")) +
                            Request("/api/nothing/", "Connection: close\r\n")));
    std::string answers = client.Receive(1 << 20, std::chrono::milliseconds(5000));
    std::size_t langs = answers.find("\"langs\"");
    std::size_t infos = answers.find("\"infos\"");
    std::size_t notFound = answers.find("HTTP/1.1 404");
    ASSERT_NE(langs, std::string::npos) << answers;
    ASSERT_NE(infos, std::string::npos) << answers;
    ASSERT_NE(notFound, std::string::npos) << answers;
    EXPECT_LT(langs, infos);
    EXPECT_LT(infos, notFound);
}

// The range start is too large for a signed 64-bit number. If the range were examined first, the
// client would learn something other than 403.
TEST_F(ConnectionTest, AWrongKeyIsRefusedBeforeTheRangeIsLookedAt) {
    WriteContent(content_.path());
    StartServer(std::chrono::seconds(30), std::chrono::seconds(60));
    Socket client(port_);
    client.Send(Request("/api/release/H8A1001/wrong",
                        "Range: bytes=99999999999999999999-\r\nConnection: close\r\n"));
    EXPECT_EQ(StatusOf(client.Receive(1 << 16, std::chrono::milliseconds(5000))), 403);
}

// An author publishes by renaming a new version of the tree into place while clients download.
// Every package must hold exactly one version, and its SHA-256 header must match its bytes.
TEST_F(ConnectionTest, PackagesNeverMixVersionsOfATreeReplacedDuringDownloads) {
    WriteContent(content_.path());
    fs::path tree = content_.path() / "guides/forwarder/tree";
    auto writeVersion = [&](const fs::path& root, int version) {
        for (int i = 0; i < 60; ++i) {
            WriteFile(root, "pages/fi/p" + std::to_string(i) + ".text",
                      "{\"version\": " + std::to_string(version) + "}");
        }
        // Some bulk, so a build takes long enough to be overtaken by a swap.
        WriteFile(root, "videos/bulk.mp4", NoiseBytes(2 << 20, static_cast<unsigned>(version)));
    };
    fs::remove_all(tree);
    writeVersion(tree, 0);
    StartServer(std::chrono::seconds(30), std::chrono::seconds(60));

    // The package was served before the author started publishing, as on a running server.
    {
        Socket first(port_);
        first.Send(Request(Keyed("release/F6B2001/"), "Connection: close\r\n"));
        ASSERT_EQ(StatusOf(first.Receive(64 << 20, std::chrono::milliseconds(20000))), 200);
    }
    std::atomic<bool> done{false};
    std::thread author([&] {
        for (int version = 1; !done; ++version) {
            fs::path next = content_.path() / ("guides/forwarder/next-" + std::to_string(version));
            writeVersion(next, version);
            fs::path old = content_.path() / "guides/forwarder/old";
            fs::rename(tree, old);
            fs::rename(next, tree);
            fs::remove_all(old);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
    TempDir scratch;
    int checked = 0;
    std::vector<std::string> faults;
    auto until = Clock::now() + std::chrono::seconds(3);
    for (int round = 0; Clock::now() < until; ++round) {
        Socket client(port_);
        client.Send(Request(Keyed("release/F6B2001/"), "Connection: close\r\n"));
        std::string answer = client.Receive(64 << 20, std::chrono::milliseconds(20000));
        std::size_t bodyStart = answer.find("\r\n\r\n");
        if (StatusOf(answer) != 200 || bodyStart == std::string::npos) {
            faults.push_back("status " + std::to_string(StatusOf(answer)));
            continue;
        }
        std::string head = answer.substr(0, bodyStart);
        std::size_t shaAt = head.find("X-Content-SHA256: ");
        fs::path archive = scratch.path() / ("r" + std::to_string(round) + ".zip");
        WriteFile(scratch.path(), archive.filename().string(), answer.substr(bodyStart + 4));
        if (shaAt == std::string::npos || head.substr(shaAt + 18, 64) != FileSha256(archive)) {
            faults.push_back("SHA-256 header does not match the body");
            continue;
        }
        fs::path out = scratch.path() / ("u" + std::to_string(round));
        fs::create_directories(out);
        if (!ZipReader::Extract(archive, out)) {
            faults.push_back("unreadable package");
            continue;
        }
        std::set<std::string> versions;
        for (const auto& page : fs::directory_iterator(out / "F6B2001/pages/fi")) {
            versions.insert(ReadFile(page.path()));
        }
        if (versions.size() != 1) {
            faults.push_back("a package of " + std::to_string(versions.size()) + " versions");
        }
        ++checked;
        fs::remove_all(out);
        fs::remove(archive);
    }
    done = true;
    author.join();
    EXPECT_GT(checked, 3);
    std::string listed;
    for (const std::string& fault : faults) {
        listed += "\n  " + fault;
    }
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:" << listed;
}

}  // namespace
}  // namespace vireon::test
