// Helpers the guide server's benchmarks share: a small blocking HTTP(S) client, child processes
// pinned to CPUs, nginx, free ports, percentiles and process memory.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_cpus.h"

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Missing parent directories are made first, so callers can name a file deep in a tree that does
// not exist yet. An existing file is replaced, and the temporary stream is closed before the
// function returns, so a program started next sees the whole content.
inline void WriteFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// A file that cannot be opened gives an empty string, not an error. The benchmarks use this to
// print logs that a failed start may not have written.
inline std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A running SHA-256: Add takes the bytes in pieces of whatever size, and Hex closes the digest, so
// call Hex once and last. The object owns its OpenSSL context and frees it at the end, so hand it
// on by reference, not by copy.
class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
    ~Sha256() { EVP_MD_CTX_free(ctx_); }
    void Add(const char* data, std::size_t size) { EVP_DigestUpdate(ctx_, data, size); }
    std::string Hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx_, digest, &length);
        char out[2 * EVP_MAX_MD_SIZE + 1];
        for (unsigned int i = 0; i < length; ++i) {
            // Two hex digits and a terminator are written per byte, and the next byte's digits
            // overwrite that terminator. This is why the buffer has one char more than twice the
            // digest size.
            std::snprintf(out + 2 * i, 3, "%02x", digest[i]);
        }
        return std::string(out, 2 * length);
    }

private:
    EVP_MD_CTX* ctx_;
};

// Takes its own copy because it sorts. An empty list gives 0, so a caller that judges a goal by
// the result must check separately that there were answers.
inline double Percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // Rounds to the nearest index from 0 to size - 1. With 200 values and p = 0.99 this is 0.99 *
    // 199 + 0.5 = 197.51, so index 197, the third largest value.
    std::size_t at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

inline long RssKb(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field, 0) == 0) {
            // What follows the field name is blanks, a number and "kB"; stol skips the blanks and
            // stops at the unit. The field must therefore be passed with its colon, as in
            // "VmRSS:".
            return std::stol(line.substr(std::strlen(field)));
        }
    }
    return 0;
}

// Peak memory of a process and its children (nginx's workers), in MB.
inline double TreeRssMb(pid_t pid, const char* field) {
    long total = RssKb(pid, field);
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) {
            continue;
        }
        // The process may have ended since the directory was listed. The line then stays empty, no
        // parenthesis is found, and the entry is skipped.
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        // The command name stands in parentheses and may itself hold blanks or a ")", so the
        // fields are counted from the last one. After "12 (a) b) S 7" the rest is "S 7": state S,
        // parent 7.
        std::size_t close = text.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == pid) {
            total += RssKb(std::stoi(name), field);
        }
    }
    return static_cast<double>(total) / 1024.0;
}

using vireon::bench::PinTo;

// The process's CPUs that the servers do not use (all of them when none are left).
inline std::vector<int> ClientCpus(const std::vector<int>& serverCpus) {
    return vireon::bench::OtherProcessCpus(serverCpus);
}

// One connection, plain or TLS, blocking, with a time limit on every wait.
class Connection {
public:
    // receiveBuffer > 0: the socket's receive buffer, set before connecting.
    Connection(int port, SSL_CTX* tls, int receiveBuffer = 0) {
        // Close-on-exec keeps servers started later from inheriting this socket, which would hold
        // the connection open after the client has closed it.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) {
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        int one = 1;
        // Without this a small request could wait for the acknowledgement of earlier data, and
        // that wait would show up in the measured latencies.
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The limit holds for one wait, not for a whole answer: a slow download may take longer
        // than 30 s as long as bytes keep coming. A wait that runs out is handled like an ended
        // connection.
        timeval limit{30, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (ok_ && tls != nullptr) {
            ssl_ = SSL_new(tls);
            SSL_set_fd(ssl_, fd_);
            // With TLS the connection counts as good only after the handshake, so WaitForPort also
            // proves that the certificate and the TLS setup work.
            ok_ = SSL_connect(ssl_) == 1;
        }
    }
    ~Connection() {
        if (ssl_ != nullptr) {
            SSL_free(ssl_);
        }
        ::close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Turns false at the first failed read or write and does not come back. Callers replace the
    // connection with a new one instead of using it again.
    bool ok() const { return ok_; }
    int fd() const { return fd_; }

    // Sends a GET without waiting for its answer, for a client that reads it at its own pace.
    bool Ask(const std::string& path) {
        return Send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }

    // One read of at most `size` bytes of whatever arrives; 0 once the connection has ended.
    long ReadSome(std::size_t size) {
        // The bytes are counted and thrown away, headers and body alike. They bypass pending_, so
        // do not mix this with Get on one connection.
        std::vector<char> buffer(size);
        long got = 0;
        do {
            // A failing SSL call need not set errno. Clearing it first keeps an old EINTR from
            // being taken for a new interruption, which would repeat the loop without end.
            errno = 0;
            got = ssl_ != nullptr ? SSL_read(ssl_, buffer.data(), static_cast<int>(size))
                                  : ::recv(fd_, buffer.data(), size, 0);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            ok_ = false;
            return 0;
        }
        return got;
    }

    bool Send(std::string_view bytes) {
        while (ok_ && !bytes.empty()) {
            errno = 0;
            long sent = ssl_ != nullptr
                            ? SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()))
                            : ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            if (sent <= 0) {
                ok_ = false;
                break;
            }
            // One call may take just part of the bytes, so the loop goes on with the rest.
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return ok_;
    }

    // After a failed Get this holds what had arrived: head and status may be set and body may be a
    // prefix, which DownloadPackage uses to resume. length is the announced size even when the
    // body was not kept; sha256 is filled in only for a complete, hashed body.
    struct Response {
        int status = 0;
        std::uint64_t length = 0;
        std::string head;
        std::string body;
        std::string sha256;
    };

    // A GET on this connection, kept alive. The body is hashed when `hash`, kept when small.
    bool Get(const std::string& path, Response& out, bool hash, std::uint64_t keepUpTo = 65536,
             const std::string& extraHeaders = "") {
        // Callers reuse one Response for many requests; without the reset a failed request would
        // still show the status of the one before.
        out = Response{};
        if (!Send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n")) {
            return false;
        }
        while (pending_.find("\r\n\r\n") == std::string::npos) {
            if (!Fill()) {
                return false;
            }
        }
        std::size_t end = pending_.find("\r\n\r\n");
        out.head = pending_.substr(0, end);
        pending_.erase(0, end + 4);
        if (out.head.size() < 12) {
            return false;
        }
        // The status line starts like "HTTP/1.1 200", so the code begins at offset 9, and the 12
        // characters checked above are the shortest head that holds it.
        out.status = std::atoi(out.head.c_str() + 9);
        std::string lower = out.head;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        // The line break in front makes the whole name match, not the end of a longer one. Break
        // and name with colon are 2 + 15 = 17 characters, the offset of the value. An answer
        // without this header counts as having no body.
        std::size_t at = lower.find("\r\ncontent-length:");
        std::uint64_t remaining = at == std::string::npos ? 0 : std::stoull(lower.substr(at + 17));
        out.length = remaining;
        Sha256 digest;
        while (remaining > 0) {
            if (pending_.empty() && !Fill()) {
                return false;
            }
            // Never takes more than this body still needs, so bytes of a following answer stay in
            // pending_ for the next Get.
            std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(remaining, pending_.size()));
            if (hash) {
                digest.Add(pending_.data(), take);
            }
            // Decided by the announced length, not by what has come so far, so a body over the
            // limit is left out entirely and not cut short. The hash still covers all of it.
            if (out.length <= keepUpTo) {
                out.body.append(pending_, 0, take);
            }
            pending_.erase(0, take);
            remaining -= take;
        }
        if (hash) {
            out.sha256 = digest.Hex();
        }
        return true;
    }

    // The value of a response header, or empty.
    static std::string Header(const Response& response, const std::string& name) {
        std::string lower = response.head;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        std::string key = "\r\n" + name + ":";
        std::transform(key.begin(), key.end(), key.begin(), ::tolower);
        std::size_t at = lower.find(key);
        if (at == std::string::npos) {
            return "";
        }
        std::size_t start = response.head.find_first_not_of(' ', at + key.size());
        // The head was cut before its final line break, so for the last header this is npos, and
        // the substr below then runs to the end of the head.
        std::size_t end = response.head.find("\r\n", start);
        return response.head.substr(start, end - start);
    }

private:
    // Appends one read of up to 64 KB to pending_. False means the connection has ended, failed or
    // timed out; ok_ is then false and lastError_ says why.
    bool Fill() {
        char buffer[1 << 16];
        long got = 0;
        // A signal (a child process of the benchmark ending) may interrupt a wait.
        do {
            errno = 0;
            got = ssl_ != nullptr ? SSL_read(ssl_, buffer, sizeof buffer)
                                  : ::recv(fd_, buffer, sizeof buffer, 0);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            lastError_ = got == 0 ? "closed by the peer" : std::strerror(errno);
            ok_ = false;
            return false;
        }
        pending_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

public:
    // Why the connection ended, when it did.
    std::string lastError_;

private:
    int fd_ = -1;
    SSL* ssl_ = nullptr;
    bool ok_ = false;
    std::string pending_;
};

struct Process {
    pid_t pid = -1;
    int port = 0;
};

// Waits until the process has ended, so its port and files are free afterwards. The check matters
// because kill with pid -1 would signal every process the user may signal; resetting pid makes a
// second Stop do nothing.
inline void Stop(Process& process) {
    if (process.pid > 0) {
        kill(process.pid, SIGTERM);
        int status = 0;
        waitpid(process.pid, &status, 0);
        process.pid = -1;
    }
}

// The program is named by its full path, since execv does not search PATH. A failed exec shows up
// as a child that ends with status 127, not in the returned pid.
inline pid_t Spawn(const std::vector<std::string>& args, const std::vector<int>& cpus,
                   int stdoutFd) {
    pid_t pid = fork();
    if (pid == 0) {
        // Done before exec because the affinity survives it and passes to children, so nginx's
        // workers are pinned along with their master.
        PinTo(cpus);
        if (stdoutFd >= 0) {
            dup2(stdoutFd, STDOUT_FILENO);
        }
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDERR_FILENO);
        if (stdoutFd < 0) {
            dup2(devNull, STDOUT_FILENO);
        }
        std::vector<char*> argv;
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // _exit leaves out the parent's exit handlers and stdio buffers, which the fork copied;
        // exit would print buffered report lines twice.
        _exit(127);
    }
    return pid;
}

// The port of the first "Serving URL" line a guide server writes to `fd` (closed after), or 0
// when none came within 30 s.
inline int ReadServingPort(int fd) {
    std::string line;
    auto deadline = Clock::now() + std::chrono::seconds(30);
    char c = 0;
    while (Clock::now() < deadline) {
        pollfd waiting{fd, POLLIN, 0};
        // Waits in slices of 100 ms so that a silent server cannot hold the loop past its
        // deadline. A server that dies closes the pipe, and the read then ends the wait early.
        if (poll(&waiting, 1, 100) > 0) {
            if (read(fd, &c, 1) != 1 || c == '\n') {
                break;
            }
            line += c;
        }
    }
    close(fd);
    std::size_t colon = line.rfind(':');
    if (line.rfind("Serving ", 0) == 0 && colon != std::string::npos) {
        return std::atoi(line.c_str() + colon + 1);
    }
    return 0;
}

// Binding to port 0 lets the kernel choose, and getsockname tells what it chose. The port is not
// held after the return, so use it right away.
inline int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Up to 500 tries with 10 ms between them: about 5 s when connections are refused at once.
inline bool WaitForPort(int port, SSL_CTX* tls) {
    for (int i = 0; i < 500; ++i) {
        Connection probe(port, tls);
        if (probe.ok()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

inline const char* NginxBinary() {
    for (const char* path : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
        if (::access(path, X_OK) == 0) {
            return path;
        }
    }
    return nullptr;
}

inline std::string UserName() {
    const passwd* user = ::getpwuid(::geteuid());
    return user != nullptr ? user->pw_name : "nobody";
}

// "0,1" or "3-5,8"; empty: the first two CPUs of the process's affinity. A malformed list
// ends the benchmark with its message.
inline std::vector<int> ParseCpus(const std::string& text) {
    auto cpus = vireon::bench::CpusFromOption(text, 2);
    if (!cpus) {
        std::fprintf(stderr, "%s\n", cpus.error().c_str());
        std::exit(2);
    }
    return *cpus;
}

}  // namespace bench
