/*
 * Gives network tests loopback peers that serve away from the test's own thread, plus helpers for
 * files and hashes. The system picks each port, so test runs side by side do not collide. A test
 * sets up a server, asks for its Url and acts as the client, while the serving threads share with
 * it only a release flag under a mutex or atomic counters and descriptors. Each server's
 * destructor first wakes its thread from whatever call blocks it and then joins, because joining
 * first could wait forever.
 */
#include "test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

namespace vireon::testing {

namespace {

// Returns -1 and leaves `port` as it was when bind or listen fails; otherwise the caller owns the
// returned socket and must close it.
int ListenOnLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the system for a free port. The number is known only after bind, so getsockname
    // reads it back below.
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

TestServer::TestServer() : server_(std::make_unique<httplib::Server>()), scheme_("http") {}

TestServer::TestServer(const std::string& certFile, const std::string& keyFile)
    : server_(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())),
      scheme_("https") {}

TestServer::~TestServer() {
    // Stalled routes are let go first, since the server's thread cannot end while a handler still
    // waits. The thread is not joinable when Start was never called.
    Release();
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

void TestServer::Start() {
    ASSERT_TRUE(server_->is_valid());
    server_->set_keep_alive_timeout(1);
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Listening begins on the other thread, so this polls for up to 500 times 2 ms, about one
    // second, before the test may connect.
    for (int i = 0; i < 500 && !server_->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(server_->is_running());
}

std::string TestServer::Url(const std::string& path) const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
}

void TestServer::WaitForRelease(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate also covers a Release that came before the wait. The flag is never cleared, so
    // later calls return at once.
    released_.wait_for(lock, limit, [this] { return release_; });
}

void TestServer::Release() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so that a waiter that has just found the flag false cannot miss the
        // notification.
        release_ = true;
    }
    released_.notify_all();
}

RawServer::RawServer(std::string response) {
    listenFd_ = ListenOnLoopback(port_);
    EXPECT_GE(listenFd_, 0);
    thread_ = std::thread([this, response = std::move(response)] {
        int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0)
            return;
        // Read the request up to its blank line, then answer and close.
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        ::send(fd, response.data(), response.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    });
}

// On Linux, shutting down a listening socket makes a blocked accept fail, so the thread ends even
// if no client ever connected.
RawServer::~RawServer() {
    ::shutdown(listenFd_, SHUT_RDWR);
    ::close(listenFd_);
    thread_.join();
}

std::string RawServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

ScriptedServer::ScriptedServer(Script script) : script_(std::move(script)) {
    listenFd_ = ListenOnLoopback(port_);
    EXPECT_GE(listenFd_, 0);
    thread_ = std::thread([this] {
        for (int connection = 0;; ++connection) {
            int fd = ::accept(listenFd_, nullptr, nullptr);
            if (fd < 0)
                return;
            openFd_ = fd;
            Serve(fd, connection);
            openFd_ = -1;
            ::close(fd);
        }
    });
}

// Returns when the client closes, or when the script gives no answer or asks to close; the caller
// then closes the socket. Requests must come without a body, as only the blank line marks their
// end.
void ScriptedServer::Serve(int fd, int connection) {
    std::string pending;
    char buffer[1024];
    for (int request = 0;; ++request) {
        std::size_t end;
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
            ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                return;
            pending.append(buffer, static_cast<std::size_t>(got));
        }
        // Keeps what was read past the blank line: two requests arriving in one recv are answered
        // one after the other.
        pending.erase(0, end + 4);
        ++requests_;
        Reply reply = script_(connection, request);
        if (!reply.answer)
            return;
        ::send(fd, reply.answer->data(), reply.answer->size(), MSG_NOSIGNAL);
        if (reply.closeAfter)
            return;
    }
}

ScriptedServer::~ScriptedServer() {
    ::shutdown(listenFd_, SHUT_RDWR);
    ::close(listenFd_);
    // The thread may be blocked in recv on a connection the client keeps open; the shutdown makes
    // that recv return.
    if (int fd = openFd_; fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    thread_.join();
}

std::string ScriptedServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int ClosedPort() {
    int port = 0;
    int fd = ListenOnLoopback(port);
    ::close(fd);
    return port;
}

TempDir::TempDir() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("vireon-net-" + std::to_string(random()) + std::to_string(::getpid()));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // For a missing file nothing is inserted and the string stays empty.
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Sha256Hex(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : digest) {
        // High half first: byte 0xA7 becomes "a7", and the 32 bytes give 64 characters.
        hex.push_back(kHex[byte >> 4]);
        hex.push_back(kHex[byte & 0x0F]);
    }
    return hex;
}

}  // namespace vireon::testing
