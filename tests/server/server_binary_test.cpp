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
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/publisher.h"
#include "test_content.h"

namespace vireon::test {
namespace {

namespace fs = std::filesystem;

// A child process whose stdout is read line by line; its stderr goes to `errors` (or nowhere),
// and with `user` set it runs as that user.
class ServerProcess {
public:
    // Starts the program with fork and execv, its stdout tied to a pipe that ReadLine() reads. A
    // program that cannot be started still looks like a child here, one that ends at once with
    // status 126 or 127.
    explicit ServerProcess(const std::vector<std::string>& args, const fs::path& errors = {},
                           std::optional<uid_t> user = std::nullopt) {
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            // Opened before the change of user below, so the log file is created with the rights
            // of the test's own user. The child keeps the descriptor afterwards.
            int err = errors.empty() ? open("/dev/null", O_WRONLY)
                                     : open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, STDERR_FILENO);
            // The group is changed first, because once the user id is given up the process may no
            // longer change its group.
            if (user && (setgid(*user) != 0 || setuid(*user) != 0)) {
                // _exit ends the child without running the exit handlers or flushing the stdio
                // buffers it inherited from the test process.
                _exit(126);
            }
            close(out[0]);
            std::vector<char*> argv;
            std::string binary = VIREON_GUIDE_SERVER;
            argv.push_back(binary.data());
            // execv wants pointers to writable characters, and args is const. The copies must not
            // be changed in number after their pointers are taken, and they must live until execv
            // replaces the process.
            std::vector<std::string> copies = args;
            for (std::string& arg : copies) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            execv(binary.c_str(), argv.data());
            _exit(127);
        }
        // The parent has to give up its write end. Otherwise the pipe would stay open after the
        // child's end, and ReadLine() would wait for its whole timeout and not see the end of the
        // output.
        close(out[1]);
        out_ = out[0];
    }

    // Kills a child that was not waited for, so a failed assertion leaves no server running. Once
    // reaped, the process id may belong to another process and must not be signalled.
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
        // One deadline covers the whole call, so output arriving in small pieces without a newline
        // cannot stretch the wait.
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            // A single read may bring several lines. The buffer is searched before the pipe is
            // polled, so a second line that came with the first is returned by the next call
            // without waiting.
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
            if (got <= 0) {
                // Text after the last newline stays in the buffer and is not returned, so an
                // unfinished line also reads as empty.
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

    // Polls without blocking up to 1000 times, 10 ms apart, which makes the limit about 10
    // seconds. A child that still runs then is left unreaped for the destructor to kill.
    int Wait() {
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                // A death by signal is reported as 128 plus its number, as shells do: SIGTERM, 15,
                // gives 143. A status of 0 after StopWith() thus means that the program handled
                // the signal and exited by itself.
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
    // The client connects by address, so the certificate has to name the IP address as a subject
    // alternative name for verification to succeed.
    std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        key.string() + " -out " + cert.string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make a test certificate";

    // A new server is started for each signal, since stopping it is part of what is tested.
    for (int signal : {SIGTERM, SIGINT}) {
        ServerProcess server({"--content", content.path().string(), "--listen", "127.0.0.1:0",
                              "--listen-https", "127.0.0.1:0", "--cert", cert.string(), "--key",
                              key.string()});
        // The order matters: the HTTP address is printed before the HTTPS one.
        std::string httpLine = server.ReadLine();
        std::string httpsLine = server.ReadLine();
        ASSERT_EQ(httpLine.rfind("Serving http://127.0.0.1:", 0), 0u) << httpLine;
        ASSERT_EQ(httpsLine.rfind("Serving https://127.0.0.1:", 0), 0u) << httpsLine;
        // Skips the 8 characters of "Serving " and leaves the URL.
        std::string httpUrl = httpLine.substr(8);
        std::string httpsUrl = httpsLine.substr(8);
        EXPECT_EQ(httpUrl.substr(httpUrl.size() - 5), "/api/");

        httplib::Client plain(OriginOf(httpUrl));
        auto langs = plain.Get("/api/getLangs//" + std::string(kTestKey));
        ASSERT_TRUE(langs);
        EXPECT_EQ(langs->status, 200);
        EXPECT_NE(langs->body.find("\"short\":\"en\""), std::string::npos) << langs->body;

        httplib::SSLClient secure("127.0.0.1", std::stoi(httpsUrl.substr(httpsUrl.rfind(':') + 1)));
        // The certificate is self-signed, so it serves as its own authority. Verification stays
        // on, and a server presenting another certificate would fail the request.
        secure.set_ca_cert_path(cert.c_str());
        secure.enable_server_certificate_verification(true);
        auto size = secure.Get("/api/getGuideSize/F6B2001/online/null/" + std::string(kTestKey));
        ASSERT_TRUE(size) << httplib::to_string(size.error());
        EXPECT_EQ(size->status, 200);
        EXPECT_NE(size->body.find("Tervak F6 forwarder"), std::string::npos);
        auto package = secure.Get("/api/release/F6B2001/" + std::string(kTestKey));
        ASSERT_TRUE(package);
        EXPECT_EQ(package->status, 200);
        // ZIP archives begin with the letters PK.
        EXPECT_EQ(package->body.substr(0, 2), "PK");

        // The server's own cache directory carries its process id in its name. It is checked
        // before the stop too, as its absence afterwards would otherwise prove nothing.
        fs::path ownCache = fs::temp_directory_path() /
                            ("vireon-guide-server-" + std::to_string(server.pid()) + "-0");
        EXPECT_TRUE(fs::exists(ownCache));
        EXPECT_EQ(server.StopWith(signal), 0) << "signal " << signal;
        EXPECT_FALSE(fs::exists(ownCache)) << "the server's own package cache stays behind";
    }
}

// A content directory that can no longer be read (permissions changed under the server) leaves
// the last published state served, with an error naming the path at once and then once per
// interval; nothing vanishes. Run as an unprivileged user, for whom permissions hold.
TEST(GuideServerBinary, AnUnreadableContentDirectoryKeepsTheLastStateServed) {
    // Permissions do not hold root back, so the server has to run as another user, and just root
    // can start it as one.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the server as another user";
    }
    // Under qemu the programs' libraries come from the building user's sysroot, which another
    // user may not be allowed to read.
    if (const char* sysroot = std::getenv("QEMU_LD_PREFIX"); sysroot && *sysroot) {
        GTEST_SKIP() << "under emulation another user may not reach the sysroot " << sysroot;
    }
    constexpr uid_t kNobody = 65534;
    TempDir content;
    WriteContent(content.path());
    TempDir logs;
    fs::permissions(logs.path(), fs::perms::all);
    fs::path errors = logs.path() / "server.log";
    ServerProcess server({"--content", content.path().string(), "--listen", "127.0.0.1:0",
                          "--rescan-ms", "50", "--error-interval-ms", "400", "--quiet"},
                         errors, kNobody);
    std::string line = server.ReadLine();
    ASSERT_EQ(line.rfind("Serving http://", 0), 0u) << line << ReadFile(errors);
    httplib::Client client(OriginOf(line.substr(8)));
    const std::string package = "/api/release/H8A1001/" + std::string(kTestKey);
    auto before = client.Get(package);
    ASSERT_TRUE(before);
    ASSERT_EQ(before->status, 200);

    // The directory belongs to root, who runs the test, so leaving rights to the owner alone shuts
    // out the server while the test can still reach it.
    fs::permissions(content.path() / "guides", fs::perms::owner_all);
    // Reads the log anew at each call and counts the errors that name this directory, so other
    // lines in the log do not disturb the count.
    auto countErrors = [&] {
        std::string text = ReadFile(errors);
        std::size_t count = 0;
        const std::string what = "cannot list " + (content.path() / "guides").string();
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + 1)) {
            ++count;
        }
        return count;
    };
    auto started = std::chrono::steady_clock::now();
    // Ends at the third error or after 10 seconds, so a server that stops logging fails the count
    // below and does not hang the test.
    while (countErrors() < 3 &&
           std::chrono::steady_clock::now() - started < std::chrono::seconds(10)) {
        auto during = client.Get(package);
        ASSERT_TRUE(during);
        EXPECT_EQ(during->status, 200);
        // The same digest header as before shows that the package itself is unchanged, which a
        // status of 200 alone would not.
        EXPECT_EQ(during->get_header_value("X-Content-SHA256"),
                  before->get_header_value("X-Content-SHA256"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(countErrors(), 3u) << ReadFile(errors);
    // Three lines take two intervals, not three looks of 50 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(800));
    fs::permissions(content.path() / "guides", fs::perms::all);
    EXPECT_EQ(server.StopWith(SIGTERM), 0);
}

// Serving a repository needs a key file: the repository never holds the key.
TEST(GuideServerBinary, ARepositoryIsServedOnlyWithAKeyFile) {
    TempDir content;
    WriteContent(content.path());
    TempDir repo;
    ASSERT_TRUE(Publisher(content.path(), repo.path(), PublishOptions{}).Publish());
    ServerProcess keyless({"--repo", repo.path().string(), "--listen", "127.0.0.1:0"});
    // Returns as soon as the process ends and closes its side of the pipe; the 5 seconds are
    // needed only if it keeps running. An empty line means it announced no address.
    EXPECT_EQ(keyless.ReadLine(std::chrono::seconds(5)), "");
    EXPECT_NE(keyless.Wait(), 0);
    // The same repository with the key file added, so the key file alone makes the difference. The
    // file lies in the content directory, outside the repository.
    ServerProcess keyed({"--repo", repo.path().string(), "--api-key-file",
                         (content.path() / "api-key").string(), "--listen", "127.0.0.1:0"});
    std::string line = keyed.ReadLine();
    ASSERT_EQ(line.rfind("Serving http://", 0), 0u) << line;
    httplib::Client client(OriginOf(line.substr(8)));
    auto size = client.Get("/api/getGuideSize/F6B2001/online/null/" + std::string(kTestKey));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->status, 200);
    EXPECT_EQ(keyed.StopWith(SIGTERM), 0);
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
        // Each argument list has one defect, and the server must end by itself without a signal
        // from the test.
        ServerProcess server(c.args);
        EXPECT_EQ(server.ReadLine(std::chrono::seconds(5)), "");
        int status = server.Wait();
        EXPECT_NE(status, 0);
        // Wait() gives -1 for a process that is still running, and that would pass the check for a
        // nonzero status. This second check tells a refusal from a server that stayed up.
        EXPECT_NE(status, -1) << "the server kept running";
    }
}

}  // namespace
}  // namespace vireon::test
