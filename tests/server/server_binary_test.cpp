// The vireon-guide-server executable as scripts use it: started on free ports, it prints its
// base URLs, answers over HTTP and HTTPS, and stops cleanly on SIGINT and SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "test_content.h"

namespace vireon::test {
namespace {

namespace fs = std::filesystem;

// A child process whose stdout is read line by line.
class ServerProcess {
public:
    // Starts the executable with its stdout on a pipe and its stderr discarded. When the pipe
    // cannot be made, pid_ and out_ stay -1 and the destructor has nothing to do.
    explicit ServerProcess(const std::vector<std::string>& args) {
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            int devNull = open("/dev/null", O_WRONLY);
            dup2(devNull, STDERR_FILENO);
            close(out[0]);
            // execv takes pointers to writable characters, so the arguments are copied. The
            // pointers lead into binary and copies, which must stay unchanged until the call.
            std::vector<char*> argv;
            std::string binary = VIREON_GUIDE_SERVER;
            argv.push_back(binary.data());
            std::vector<std::string> copies = args;
            for (std::string& arg : copies) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            execv(binary.c_str(), argv.data());
            // Reached only when execv fails. _exit leaves without running the exit handlers
            // inherited from the test process. The parent then sees the end of the pipe, and Wait
            // returns 127.
            _exit(127);
        }
        // The parent must give up its copy of the write end. With it open, read would never report
        // the end of the output after the child has gone.
        close(out[1]);
        out_ = out[0];
    }

    // Kills a child that is still running, for instance after a failed assertion, and collects it
    // so that no zombie stays. Once Wait has reaped the child, its id may belong to another
    // process and must not be signalled.
    ~ServerProcess() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) {
            close(out_);
        }
    }

    // The next line of stdout, or empty after the timeout or at the end.
    std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        // The deadline is fixed once, so a line that arrives in several pieces does not get the
        // full timeout for each piece.
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            // One read may bring several lines. The rest stays in buffer_, and the next call
            // returns from it without waiting for the pipe.
            std::size_t newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return "";
            }
            pollfd fd{out_, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
                return "";
            }
            char chunk[512];
            ssize_t got = read(out_, chunk, sizeof(chunk));
            // 0 is the end of the output. A last piece without a line break is not returned.
            if (got <= 0) {
                return "";
            }
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // The exit status after the signal, or -1 when the process did not end within 10 s.
    int StopWith(int signal) {
        kill(pid_, signal);
        return Wait();
    }

    // Polls up to 1000 times with 10 ms between, so that a hanging server cannot block the test. A
    // normal exit gives its own code; death by a signal gives 128 plus its number, so SIGKILL (9)
    // gives 137. After -1 the child counts as not reaped, and the destructor kills it.
    int Wait() {
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool reaped_ = false;
    std::string buffer_;
};

std::string OriginOf(const std::string& baseUrl) {
    // "http://127.0.0.1:PORT/api/" -> "http://127.0.0.1:PORT"
    return baseUrl.substr(0, baseUrl.size() - 5);
}

TEST(GuideServerBinary, ServesOnFreePortsAndStopsCleanlyOnSignals) {
    TempDir content;
    WriteContent(content.path());
    TempDir tls;
    fs::path cert = tls.path() / "cert.pem";
    fs::path key = tls.path() / "key.pem";
    // The secure client below checks the certificate against the address it connects to, so the
    // address must be in subjectAltName as an IP entry.
    std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        key.string() + " -out " + cert.string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make a test certificate";

    // A stopped process cannot be used again, so each signal gets a server of its own.
    for (int signal : {SIGTERM, SIGINT}) {
        ServerProcess server({"--content", content.path().string(), "--listen", "127.0.0.1:0",
                              "--listen-https", "127.0.0.1:0", "--cert", cert.string(), "--key",
                              key.string()});
        // The HTTP address is expected on the first line and the HTTPS address on the second, each
        // after the 8 characters of "Serving ".
        std::string httpLine = server.ReadLine();
        std::string httpsLine = server.ReadLine();
        ASSERT_EQ(httpLine.rfind("Serving http://127.0.0.1:", 0), 0u) << httpLine;
        ASSERT_EQ(httpsLine.rfind("Serving https://127.0.0.1:", 0), 0u) << httpsLine;
        std::string httpUrl = httpLine.substr(8);
        std::string httpsUrl = httpsLine.substr(8);
        EXPECT_EQ(httpUrl.substr(httpUrl.size() - 5), "/api/");

        httplib::Client plain(OriginOf(httpUrl));
        auto langs = plain.Get("/api/getLangs//" + std::string(kTestKey));
        ASSERT_TRUE(langs);
        EXPECT_EQ(langs->status, 200);
        EXPECT_NE(langs->body.find("\"short\":\"en\""), std::string::npos) << langs->body;

        // What follows the last colon is, for example, "4321/api/"; stoi stops at the slash and
        // gives 4321.
        httplib::SSLClient secure("127.0.0.1", std::stoi(httpsUrl.substr(httpsUrl.rfind(':') + 1)));
        // The certificate is self-signed, so it serves as its own authority. Verification can stay
        // on and is tested too.
        secure.set_ca_cert_path(cert.c_str());
        secure.enable_server_certificate_verification(true);
        auto size = secure.Get("/api/getGuideSize/F6B2001/online/null/" + std::string(kTestKey));
        ASSERT_TRUE(size) << httplib::to_string(size.error());
        EXPECT_EQ(size->status, 200);
        EXPECT_NE(size->body.find("Tervak F6 forwarder"), std::string::npos);
        auto package = secure.Get("/api/release/F6B2001/" + std::string(kTestKey));
        ASSERT_TRUE(package);
        EXPECT_EQ(package->status, 200);
        // A zip archive starts with these two letters.
        EXPECT_EQ(package->body.substr(0, 2), "PK");

        // Without a cache option the server makes a directory named after its process id. It must
        // be there while the server runs and gone after a clean stop.
        fs::path ownCache = fs::temp_directory_path() /
                            ("vireon-guide-server-" + std::to_string(server.pid()) + "-0");
        EXPECT_TRUE(fs::exists(ownCache));
        EXPECT_EQ(server.StopWith(signal), 0) << "signal " << signal;
        EXPECT_FALSE(fs::exists(ownCache)) << "the server's own package cache stays behind";
    }
}

TEST(GuideServerBinary, RefusesToStartWithoutContentOrKey) {
    TempDir empty;
    struct Case {
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {{"--content", (empty.path() / "missing").string(), "--listen", "127.0.0.1:0"}},
        {{"--content", empty.path().string(), "--listen", "127.0.0.1:0"}},  // no api-key file
        {{"--content", empty.path().string(), "--listen", "127.0.0.1:notaport"}},
        {{"--content", empty.path().string(), "--listen-https", "127.0.0.1:0"}},  // no cert
    };
    for (const Case& c : cases) {
        ServerProcess server(c.args);
        // A server that started would print its address here. Empty text comes from the end of the
        // output or from the timeout; the exit status below tells these apart.
        EXPECT_EQ(server.ReadLine(std::chrono::seconds(5)), "");
        int status = server.Wait();
        EXPECT_NE(status, 0);
        // -1 also differs from 0, so without this check a server that never ended would pass.
        EXPECT_NE(status, -1) << "the server kept running";
    }
}

}  // namespace
}  // namespace vireon::test
