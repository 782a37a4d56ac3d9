// Small servers for the HTTP client's tests, on free loopback ports: a cpp-httplib server
// (plain or HTTPS) with routes set by the test, and a one-shot raw server that answers with
// bytes given verbatim, for status lines cpp-httplib would never write.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vireon::testing {

class TestServer {
public:
    // Plain HTTP.
    TestServer();
    // HTTPS with the given PEM certificate and key.
    TestServer(const std::string& certFile, const std::string& keyFile);
    ~TestServer();

    httplib::Server& Routes() { return *server_; }
    // Binds to a free loopback port and serves on a thread of its own.
    void Start();
    // "http://127.0.0.1:PORT" + path (or https).
    std::string Url(const std::string& path) const;
    int Port() const { return port_; }

    // Stalling routes wait on this until the test ends (or Release is called).
    void WaitForRelease(std::chrono::seconds limit);
    void Release();

private:
    std::unique_ptr<httplib::Server> server_;
    std::string scheme_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
};

// Answers one connection with `response` verbatim, then closes it.
class RawServer {
public:
    explicit RawServer(std::string response);
    ~RawServer();
    std::string Url(const std::string& path) const;

private:
    int listenFd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Serves connections one after another and lets the test decide, for each request read, what
// happens: `script(connection, request)` (both counted from 0) gives the bytes to answer with,
// or nothing to close the connection without an answer; `closeAfter` closes it after the
// answer. Counts every request that reached it.
class ScriptedServer {
public:
    struct Reply {
        std::optional<std::string> answer;
        bool closeAfter = false;
    };
    using Script = std::function<Reply(int connection, int request)>;
    explicit ScriptedServer(Script script);
    ~ScriptedServer();
    std::string Url(const std::string& path) const;
    int Requests() const { return requests_; }

private:
    void Serve(int fd, int connection);
    Script script_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<int> requests_{0};
    std::atomic<int> openFd_{-1};
    std::thread thread_;
};

// A loopback port on which nothing listens.
int ClosedPort();

// A fresh directory under the system's temp folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Bytes of a file, as a string (empty when missing).
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// SHA-256 of bytes in lower-case hex, by OpenSSL's one-shot function.
std::string Sha256Hex(const std::string& bytes);

}  // namespace vireon::testing

#include "platform/runtime/main_thread_queue.h"
#include "platform/runtime/task.h"

namespace vireon::testing {

// Plays the UI thread: hands over finished work until the result is there (or the limit of
// real time passes, which fails the test).
template <typename T>
T Await(const Pending<T>& pending, std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pending.Done() && std::chrono::steady_clock::now() < deadline) {
        MainThreadQueue::Instance().Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(pending.Done()) << "no answer within " << limit.count() << " s";
    return pending.Done() ? pending.Value() : T{};
}

// Hands over finished work until `condition` holds or the limit passes; returns the condition.
template <typename F>
bool DrainUntil(F condition, std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
        MainThreadQueue::Instance().Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

}  // namespace vireon::testing
