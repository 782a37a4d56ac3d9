// The guide server as its real users load it, side by side with nginx in the same run:
//
//   1. slow clients: connections that send their request head a byte a second, while normal
//      requests go on (p99 of the normal requests; goal under 50 ms);
//   2. many concurrent package downloads, several rounds: errors, every body's SHA-256, p99
//      completion and the server's peak memory (goal under 200 MB);
//   3. size answers/s and package MB/s against nginx serving the same bytes as static files,
//      and the same through the nginx deployment of deploy/ (goals: answers within 0.8x and
//      packages within 0.9x of nginx's static figures);
//   4. the content changing during downloads (the tree replaced by a directory swap every
//      0.5 s): no package may mix versions, and the SHA-256 header must match the body;
//   5. requests with 100,000 header lines: refused, and the memory afterwards back where it was;
//   6. direct HTTPS against nginx's TLS on the same CPUs: package MB/s, and slow readers (large
//      receive buffers, 64 KB/s each) during a saturated run for longer than the idle limit:
//      how many are cut.
//
// Every server runs as its own process pinned to the CPUs of --server-cpus (default: the first
// two CPUs this process may use), the clients on the others. All traffic goes to 127.0.0.1; every
// loop is bounded in count and time.
// --server-binary runs the same figures against another build of vireon-guide-server (an older
// one, for before-and-after figures); --skip-nginx leaves the peers out.
//
//   server_load_bench [--slow-clients 500] [--slow-seconds 60] [--downloads 1000]
//                     [--rounds 3] [--package-mb 64] [--seconds 3] [--server-cpus LIST]
//                     [--server-binary PATH] [--skip-nginx] [--parts 123456]
//                     [--tls-seconds 75] [--slow-readers 500]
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
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "platform/archive/zip_reader.h"

namespace {

using namespace bench;

// The guide replaced during downloads: large enough that building its package takes a while.
constexpr int kSwapMb = 24;

// MakeContent writes this key to the content's api-key file, and the request paths built in main
// and ChangingContent end with it. Both sides must use this one constant, or the server would be
// started with a different key from the one the clients send.
constexpr const char* kKey = "BenchKey0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";

// Filled by main before a server starts, then passed on as const. Running time follows from these
// values: with the defaults, part 1 takes about 60 s, and part 6 spends 75 s on the slow readers
// of each peer.
struct Options {
    int slowClients = 500;
    double slowSeconds = 60;
    int downloads = 1000;
    int rounds = 3;
    int packageMb = 64;
    double seconds = 3;
    // Empty: the first two CPUs of the process.
    std::vector<int> serverCpus;
    std::string serverBinary = VIREON_GUIDE_SERVER;
    // Cleared by --skip-nginx and also by main when NginxBinary() returns null, so the parts test
    // this flag alone.
    bool nginx = true;
    // A set of part digits, searched with find, so order and repeats do not matter: "41" and "14"
    // both run parts 1 and 4, in the order main lists them.
    std::string parts = "123456";
    double tlsSeconds = 75;
    int slowReaders = 500;
};

// ---------------------------------------------------------------- servers

Process StartGuideServer(const Options& options, const fs::path& content, const fs::path& repo,
                         bool accel, const fs::path& tls = {}) {
    // The server picks its own port, so it has to be told back: the write end of this pipe goes to
    // the child and ReadServingPort takes the port from the read end. A port of 0 in the result is
    // how the callers see that the start failed.
    int out[2];
    if (pipe(out) != 0) {
        return {};
    }
    // Port 0 in the address lets the kernel choose a free one, so several guide servers can run at
    // once. The order matters, because the TLS case below overwrites the element at index 3, the
    // "--listen" after the binary, "--content" and its path. A rescan every 200 ms is shorter than
    // the 500 ms pause between the swaps of ChangingContent.
    std::vector<std::string> args = {
        options.serverBinary, "--content", content.string(), "--listen",
        "127.0.0.1:0",        "--quiet",   "--repo",         repo.string(),
        "--rescan-ms",        "200"};
    if (accel) {
        args.insert(args.end(), {"--accel-redirect", "/vireon-objects/"});
    }
    if (!tls.empty()) {
        // HTTPS only: the address line read below is the HTTPS listener's.
        args[3] = "--listen-https";
        args.insert(args.end(),
                    {"--cert", (tls / "cert.pem").string(), "--key", (tls / "key.pem").string()});
    }
    Process server;
    server.pid = Spawn(args, options.serverCpus, out[1]);
    // The parent must give up its copy of the write end: while it stays open, a read from the pipe
    // would not see end of file if the server exits without printing an address.
    close(out[1]);
    server.port = ReadServingPort(out[0]);
    return server;
}

// nginx serving a directory as static files over plain HTTP (or HTTPS with the certificate in
// `tls`), with as many workers as the server CPUs.
Process StartNginxStatic(const Options& options, const fs::path& run, const fs::path& root,
                         const fs::path& tls = {}) {
    fs::create_directories(run);
    // The port has to be known before nginx starts because it is written into the configuration. A
    // port in the result therefore does not mean nginx is listening; callers ask WaitForPort
    // first.
    int port = FreePort();
    std::ostringstream conf;
    // The pid file, logs and temporary paths are put under `run`, so nginx needs no write access
    // to its built-in directories and two instances do not share files. One worker per server CPU
    // gives it the same CPUs as the guide server. The user line matters when the benchmark runs as
    // root: the workers then switch to that user, who must be able to read `root`.
    conf << "user " << UserName() << ";\nworker_processes " << options.serverCpus.size()
         << ";\npid " << (run / "nginx.pid").string() << ";\nerror_log "
         << (run / "error.log").string() << " warn;\nevents { worker_connections 16384; }\n"
         << "http { access_log off; sendfile on; tcp_nopush on; keepalive_requests 100000;\n"
         << "  client_body_temp_path " << run.string() << "/cb; proxy_temp_path " << run.string()
         << "/px; fastcgi_temp_path " << run.string() << "/fc; uwsgi_temp_path " << run.string()
         << "/uw; scgi_temp_path " << run.string() << "/sc;\n"
         << "  server { listen 127.0.0.1:" << port << (tls.empty() ? "" : " ssl")
         << " backlog=4096; root " << root.string() << ";";
    if (!tls.empty()) {
        conf << " ssl_certificate " << (tls / "cert.pem").string() << "; ssl_certificate_key "
             << (tls / "key.pem").string() << "; ssl_protocols TLSv1.2 TLSv1.3;";
    }
    conf << " } }\n";
    WriteFile(run / "nginx.conf", conf.str());
    Process nginx;
    nginx.port = port;
    // "-e" names the error log used before the configuration has been read. "daemon off" keeps
    // nginx in the foreground; otherwise the spawned process would fork and exit, and the pid kept
    // here would no longer be the master's.
    nginx.pid = Spawn({NginxBinary(), "-p", run.string() + "/", "-c", (run / "nginx.conf").string(),
                       "-e", (run / "error.log").string(), "-g", "daemon off;"},
                      options.serverCpus, -1);
    return nginx;
}

// The deployment of deploy/: nginx with TLS in front of one guide server with X-Accel-Redirect.
Process StartNginxDeploy(const Options& options, const fs::path& run, const fs::path& repo,
                         int upstreamPort) {
    fs::create_directories(run);
    std::string quiet = " >/dev/null 2>&1";
    // A self-signed certificate valid for one day. "-nodes" leaves the private key without a
    // passphrase, which nginx could not ask for when started in the background.
    std::string make =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
        "-nodes -days 1 -subj /CN=127.0.0.1 -keyout '" +
        (run / "key.pem").string() + "' -out '" + (run / "cert.pem").string() + "'" + quiet;
    Process nginx;
    if (std::system(make.c_str()) != 0) {
        return nginx;
    }
    nginx.port = FreePort();
    // The script's standard output becomes nginx.conf. `repo` must be the directory the upstream
    // guide server was started with, because with X-Accel-Redirect that server names a file and
    // nginx sends it from its own view of the disk.
    std::string render =
        std::string(VIREON_SOURCE_DIR) + "/deploy/render-nginx-conf '" + run.string() +
        "' 127.0.0.1:" + std::to_string(nginx.port) + " '" + (run / "cert.pem").string() + "' '" +
        (run / "key.pem").string() + "' '" + repo.string() + "' " + UserName() +
        " 127.0.0.1:" + std::to_string(upstreamPort) + " > '" + (run / "nginx.conf").string() + "'";
    // On failure the result has a port but no started nginx; the caller finds out when WaitForPort
    // gets no answer there.
    if (std::system(render.c_str()) != 0) {
        return nginx;
    }
    // The deployment's own file says "worker_processes auto"; here nginx gets the server CPUs.
    nginx.pid = Spawn({NginxBinary(), "-p", run.string() + "/", "-c", (run / "nginx.conf").string(),
                       "-e", (run / "error.log").string(), "-g", "daemon off;"},
                      options.serverCpus, -1);
    return nginx;
}

// ---------------------------------------------------------------- content

// Every file starts with "V<version>;", so a package's files tell which version each came from.
std::string VersionMark(int version) {
    // The semicolon ends the number, and VersionsIn cuts at it: "V1;" and "V12;" read back as "V1"
    // and "V12", so versions sharing leading digits stay distinct.
    return "V" + std::to_string(version) + ";";
}

// Writes 40 small pages and `packageMb` clips of 1 MiB each, so the clips decide the size of the
// package. The same version and size give the same bytes on each run.
void MakeGuide(const fs::path& tree, int packageMb, int version) {
    const std::string mark = VersionMark(version);
    for (int i = 0; i < 40; ++i) {
        WriteFile(tree / ("pages/fi/page" + std::to_string(i) + ".text"),
                  mark + R"({"title": "Sivu", "rows": []})");
    }
    // Seeding from the version makes the clips of two versions differ beyond their mark, so their
    // packages have different SHA-256 values too.
    std::mt19937 random(static_cast<unsigned>(version + 1));
    std::string block(1 << 20, '\0');
    for (int i = 0; i < packageMb; ++i) {
        // The block is filled anew for each clip with pseudo-random bytes, which compression
        // cannot shrink noticeably. A 64 MB guide thus stays about 64 MB on the wire.
        for (char& byte : block) {
            byte = static_cast<char>(random() & 0xFF);
        }
        // Replaces as many bytes as it inserts, so the block keeps its length of 1,048,576 bytes.
        block.replace(0, mark.size(), mark);
        WriteFile(tree / ("videos/clip" + std::to_string(i) + ".mp4"), block);
    }
}

// Two guides with separate serials: B1001 stays unchanged for the whole run, since its SHA-256 and
// bytes serve as the reference for the other parts, while S1001 is the one ChangingContent
// replaces.
void MakeContent(const fs::path& root, int packageMb) {
    WriteFile(root / "api-key", std::string(kKey) + "\n");
    WriteFile(root / "guides/bench/guide.json",
              R"({"title": "Bench harvester", "serials": ["B1001"]})");
    MakeGuide(root / "guides/bench/tree", packageMb, 0);
    WriteFile(root / "guides/swap/guide.json", R"({"title": "Swapped", "serials": ["S1001"]})");
    MakeGuide(root / "guides/swap/tree", kSwapMb, 0);
}

// ---------------------------------------------------------------- the figures

struct Load {
    // Requests per second or bytes per second, depending on the countBytes argument given to
    // Hammer.
    double perSecond = 0;
    std::uint64_t failures = 0;
};

// `clients` threads, each on its own kept-alive connection, GETting path for `seconds`.
Load Hammer(int port, SSL_CTX* tls, const std::string& path, int clients, double seconds,
            const std::vector<int>& clientCpus, bool countBytes) {
    // These are captured by reference in the client threads, which is sound because all of them
    // are joined before the function returns. The counters are atomic, so the threads need no
    // lock.
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> failed{0};
    std::vector<std::thread> threads;
    // The clock starts before the threads exist, so connecting and TLS handshakes are part of the
    // measured time.
    auto started = Clock::now();
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&] {
            // CPU affinity belongs to a thread, so each client sets its own.
            PinTo(clientCpus);
            auto connection = std::make_unique<Connection>(port, tls);
            Connection::Response response;
            while (!stop) {
                // A connection that is no longer usable counts as one failure and is replaced;
                // each further failed attempt to connect counts again.
                if (!connection->ok()) {
                    ++failed;
                    connection = std::make_unique<Connection>(port, tls);
                    continue;
                }
                if (connection->Get(path, response, false) && response.status == 200) {
                    // Only complete answers with status 200 count. A download cut off halfway adds
                    // nothing to the bytes, just one failure.
                    done += countBytes ? response.length : 1;
                } else if (!stop) {
                    ++failed;
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Divides by the time until the last thread has finished, not by `seconds`. Requests under way
    // at the stop are completed and counted, so their time must count as well: 700 answers over a
    // 3 s run whose last one ends at 3.5 s give 200 per second, not 233.
    double took = std::chrono::duration<double>(Clock::now() - started).count();
    return Load{static_cast<double>(done) / took, failed};
}

void SlowClients(const Options& options, int port, const std::string& normalPath,
                 const std::vector<int>& clientCpus) {
    // This pins the calling thread too. The trickle thread is started afterwards and inherits the
    // mask.
    PinTo(clientCpus);
    std::vector<std::unique_ptr<Connection>> slow;
    for (int i = 0; i < options.slowClients; ++i) {
        slow.push_back(std::make_unique<Connection>(port, nullptr));
    }
    // The blank line that would end the head is left out on purpose. When the trickle reaches the
    // end it starts again at "GET", so the server sees further header text and the request never
    // becomes complete.
    const std::string head = "GET " + normalPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        std::size_t at = 0;
        while (!stop) {
            // One round sends the same single byte of the head on each open connection; `at` moves
            // on after the round, not per connection.
            for (auto& connection : slow) {
                if (connection->ok()) {
                    connection->Send(head.substr(at % head.size(), 1));
                }
            }
            ++at;
            // The one-second pause is split into ten steps so that the join below waits about 100
            // ms at most for this sleep.
            for (int i = 0; i < 10 && !stop; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    });
    std::vector<double> latencies;
    std::uint64_t failures = 0;
    auto until = Clock::now() + std::chrono::duration<double>(options.slowSeconds);
    // Bounded by time and also by a million samples, which limits the memory of the latency list.
    while (Clock::now() < until && latencies.size() < 1'000'000) {
        // The time starts before the connection is opened. A new connection per request makes the
        // figure include being accepted by a server that already holds all the slow ones, which a
        // kept-alive connection would hide.
        auto started = Clock::now();
        Connection connection(port, nullptr);
        Connection::Response response;
        if (connection.ok() && connection.Get(normalPath, response, false) &&
            response.status == 200) {
            latencies.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        } else {
            ++failures;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The trickle thread must have ended before the connections are examined here and destroyed at
    // the end of the function, as it uses them without a lock.
    stop = true;
    trickle.join();
    int stillOpen = 0;
    for (auto& connection : slow) {
        // The slow requests are never complete, so the server has nothing to send unless it gives
        // up on them. Any event, whether an error answer, end of file or a reset, is therefore
        // read as closed. The timeout of 0 only looks and does not wait.
        pollfd waiting{connection->fd(), POLLIN, 0};
        bool closed = poll(&waiting, 1, 0) > 0;
        stillOpen += connection->ok() && !closed;
    }
    // The percentiles cover successful requests alone, which is why the goal also requires zero
    // failures and at least one sample; a server refusing most requests could otherwise show a
    // good p99.
    double p99 = Percentile(latencies, 0.99);
    std::printf(
        "  slow clients: %d trickling heads for %.0f s; %zu normal requests, %llu failed, "
        "p50 %.2f ms, p99 %.2f ms (goal p99 < 50 ms: %s); %d slow connections left open\n",
        options.slowClients, options.slowSeconds, latencies.size(),
        static_cast<unsigned long long>(failures), Percentile(latencies, 0.5), p99,
        failures == 0 && !latencies.empty() && p99 < 50 ? "met" : "not met", stillOpen);
}

// One thread and one connection per download, all started together, repeated for each round.
// `expectedSha` is the hash of the package main fetched before the parts began, so this also
// checks that the package stays the same under load.
void ConcurrentDownloads(const Options& options, pid_t serverPid, int port, const std::string& path,
                         const std::string& expectedSha, const std::vector<int>& clientCpus) {
    for (int round = 1; round <= options.rounds; ++round) {
        std::atomic<int> errors{0};
        std::atomic<int> wrongSha{0};
        std::mutex mutex;
        std::vector<double> seconds;
        std::vector<std::thread> threads;
        // One start time is shared by the whole round. Each figure is the time from the start of
        // the round to the end of that download, including the wait for its thread to be created
        // and its connection accepted.
        auto started = Clock::now();
        for (int i = 0; i < options.downloads; ++i) {
            threads.emplace_back([&] {
                PinTo(clientCpus);
                Connection connection(port, nullptr);
                Connection::Response response;
                // Failed downloads leave before their time is recorded, so the percentiles
                // describe completed ones. A download with a wrong hash is still timed.
                if (!connection.ok() || !connection.Get(path, response, true) ||
                    response.status != 200) {
                    ++errors;
                    return;
                }
                if (response.sha256 != expectedSha) {
                    ++wrongSha;
                }
                // Guards `seconds`, the one shared object here that is not atomic.
                std::lock_guard lock(mutex);
                seconds.push_back(std::chrono::duration<double>(Clock::now() - started).count());
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        std::printf(
            "  downloads round %d: %d at once, %d errors, %d wrong SHA-256, p50 %.1f s, "
            "p99 %.1f s, server peak RSS %.0f MB\n",
            round, options.downloads, errors.load(), wrongSha.load(), Percentile(seconds, 0.5),
            Percentile(seconds, 0.99), TreeRssMb(serverPid, "VmHWM:"));
    }
    // VmHWM is the kernel's high-water mark of resident memory and does not fall when memory is
    // released. The figure of each round, and this one, thus include everything the server did
    // earlier, the other parts included.
    double peak = TreeRssMb(serverPid, "VmHWM:");
    std::printf("  goal peak RSS under 200 MB: %s (%.0f MB)\n", peak < 200 ? "met" : "not met",
                peak);
}

// How many versions of the swapped guide a package's pages come from (0: unreadable).
int VersionsIn(const std::string& body, const fs::path& scratchRoot) {
    // ChangingContent calls this from 16 threads at once, so each call needs a directory of its
    // own. It lies beside the content directory, not in it, so the server's rescans do not meet
    // it.
    static std::atomic<int> serial{0};
    fs::path scratch = scratchRoot.parent_path() / ("unpack-" + std::to_string(serial++));
    fs::create_directories(scratch);
    WriteFile(scratch / "p.zip", body);
    std::set<std::string> versions;
    fs::create_directories(scratch / "out");
    // If unpacking fails the set stays empty and the result is 0, which the caller's test for
    // exactly 1 counts against the goal as well.
    auto extracted = vireon::ZipReader::Extract(scratch / "p.zip", scratch / "out");
    if (!extracted) {
        std::printf("  (cannot unpack a package: %s)\n", extracted.error().c_str());
    }
    if (extracted) {
        std::error_code ec;
        // The error code keeps a missing S1001 directory from throwing; the loop is then empty and
        // the result is again 0.
        for (const auto& file : fs::recursive_directory_iterator(scratch / "out/S1001", ec)) {
            if (file.is_regular_file()) {
                std::string text = ReadText(file.path());
                // Takes the text before the first semicolon: a page starting with "V3;" adds "V3".
                // A package built from one version leaves one entry in the set, while one holding
                // files of versions 3 and 4 leaves two.
                versions.insert(text.substr(0, text.find(';')));
            }
        }
    }
    fs::remove_all(scratch);
    return static_cast<int>(versions.size());
}

void ChangingContent(int port, const fs::path& content, double seconds,
                     const std::vector<int>& clientCpus) {
    // Runs one author thread that keeps replacing the guide and 16 clients that download and
    // unpack it, all ended by this flag.
    std::atomic<bool> stop{false};
    std::thread author([&] {
        fs::path tree = content / "guides/swap/tree";
        // Counts from 1 because MakeContent wrote the first tree as version 0.
        for (int version = 1; !stop; ++version) {
            // The new tree is written completely under another name before it takes the place of
            // the old one. Being in the same directory, it can be moved by a rename, which copies
            // no data, so a half-written version never appears under "tree".
            fs::path next = content / ("guides/swap/next-" + std::to_string(version));
            MakeGuide(next, kSwapMb, version);
            fs::path old = content / "guides/swap/old";
            // The old tree has to move away first, because a directory cannot be renamed onto one
            // that is not empty. For the same reason "old" must be gone before the next turn.
            // Between the two renames the guide briefly has no tree at all.
            fs::rename(tree, old);
            fs::rename(next, tree);
            fs::remove_all(old);
            // The pause comes after the building and swapping, so swaps are half a second plus
            // that work apart.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    std::atomic<int> downloads{0};
    std::atomic<int> mismatched{0};
    std::atomic<int> mixed{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    const std::string path = "/api/release/S1001/" + std::string(kKey);
    for (int i = 0; i < 16; ++i) {
        clients.emplace_back([&] {
            PinTo(clientCpus);
            while (!stop) {
                Connection connection(port, nullptr);
                Connection::Response response;
                // The body is needed for unpacking, so this call passes a fourth argument of 64
                // MiB, well above the 24 MiB of clips in the swapped guide.
                if (!connection.Get(path, response, true, 64 << 20) || response.status != 200) {
                    ++failures;
                    continue;
                }
                ++downloads;
                // Compares the hash the server announced with the one computed from the received
                // bytes. A difference would mean that the header and the body came from different
                // builds of the package.
                if (Connection::Header(response, "X-Content-SHA256") != response.sha256) {
                    ++mismatched;
                }
                if (VersionsIn(response.body, content) != 1) {
                    ++mixed;
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // The clients are joined before the author, so the content may still change once while the
    // last downloads are checked.
    stop = true;
    for (std::thread& client : clients) {
        client.join();
    }
    author.join();
    // Requires at least one download, since a run in which each request failed would otherwise
    // show no mixed packages and pass.
    std::printf(
        "  content swapped every 0.5 s for %.0f s under 16 clients: %d downloads, %d "
        "holding files of more than one version, %d with a SHA-256 header not matching "
        "the body, %d failed requests (goal none mixed, none mismatched: %s)\n",
        seconds, downloads.load(), mixed.load(), mismatched.load(), failures.load(),
        mixed == 0 && mismatched == 0 && downloads > 0 ? "met" : "not met");
}

// Reads VmRSS, the current resident memory, and not the high-water mark, because the question is
// whether memory is given back afterwards.
void HugeHeads(pid_t serverPid, int port, const std::string& path) {
    double before = TreeRssMb(serverPid, "VmRSS:");
    std::string head = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // The names differ, so the lines cannot be merged as repeats of one header. They run from 8
    // bytes ("X-0: v" and the line end) to 12 bytes, about 1.19 MB for the whole head.
    for (int i = 0; i < 100000; ++i) {
        head += "X-" + std::to_string(i) + ": v\r\n";
    }
    head += "\r\n";
    std::set<int> statuses;
    for (int attempt = 0; attempt < 8; ++attempt) {
        Connection connection(port, nullptr);
        // The server may refuse and close while this is still being sent. SIGPIPE is ignored in
        // main, so that does not end the benchmark, and an answer that has already arrived can
        // still be read.
        connection.Send(head);
        // The answer, if any, is read by sending nothing more.
        Connection::Response response;
        char buffer[4096];
        long got = ::recv(connection.fd(), buffer, sizeof buffer - 1, 0);
        // "HTTP/1.1 " takes 9 characters, so the status starts at offset 9: "HTTP/1.1 431 " gives
        // 431. Having more than 12 bytes ensures that the three digits and the space after them
        // were received, and atoi stops at that space. End of file or an error gives 0, printed as
        // "closed".
        statuses.insert(got > 12 ? std::atoi(buffer + 9) : 0);
        (void)response;
    }
    // Gives the server a moment to release the closed connections before the second reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double after = TreeRssMb(serverPid, "VmRSS:");
    std::string seen;
    for (int status : statuses) {
        seen += (seen.empty() ? "" : ", ") +
                (status == 0 ? std::string("closed") : std::to_string(status));
    }
    // The goal needs both halves: no request answered with 200, and resident memory less than 20
    // MB above the first reading.
    std::printf(
        "  8 requests of 100,000 header lines: answered %s; server RSS %.0f MB before, "
        "%.0f MB after (goal: refused, memory back: %s)\n",
        seen.c_str(), before, after,
        statuses.count(200) == 0 && after < before + 20 ? "met" : "not met");
}

// The loads run one after the other, as the servers share the same CPUs and would take time from
// each other. `size` and `package` are answers of the guide server itself, so nginx serves exactly
// the same bytes from disk.
void RatesAgainstNginx(const Options& options, const Process& server, const fs::path& work,
                       const fs::path& content, const std::string& sizePath,
                       const std::string& packagePath, const Connection::Response& size,
                       const Connection::Response& package, const std::vector<int>& clientCpus) {
    std::printf("\n3. rates against nginx (%.0f s each)\n", options.seconds);
    // Many connections for the small answers, where the cost per request dominates, and 8 for the
    // packages, where moving bytes does. The same numbers are used for each peer, which makes the
    // ratios comparable.
    Load answers = Hammer(server.port, nullptr, sizePath, 32, options.seconds, clientCpus, false);
    Load bytes = Hammer(server.port, nullptr, packagePath, 8, options.seconds, clientCpus, true);
    std::printf("  guide server: %.0f size answers/s (%llu failed), %.0f MB/s of packages\n",
                answers.perSecond, static_cast<unsigned long long>(answers.failures),
                bytes.perSecond / 1e6);
    if (options.nginx) {
        fs::path root = work / "static";
        WriteFile(root / "size.json", size.body);
        WriteFile(root / "package.zip", package.body);
        Process nginx = StartNginxStatic(options, work / "nginx-static", root);
        if (WaitForPort(nginx.port, nullptr)) {
            Load staticAnswers =
                Hammer(nginx.port, nullptr, "/size.json", 32, options.seconds, clientCpus, false);
            Load staticBytes =
                Hammer(nginx.port, nullptr, "/package.zip", 8, options.seconds, clientCpus, true);
            // For example, 40,000 answers/s against 50,000 from nginx gives 0.80, which just meets
            // the goal.
            double answerRatio = answers.perSecond / staticAnswers.perSecond;
            double byteRatio = bytes.perSecond / staticBytes.perSecond;
            std::printf("  nginx static: %.0f answers/s, %.0f MB/s\n", staticAnswers.perSecond,
                        staticBytes.perSecond / 1e6);
            std::printf("  goal answers within 0.8x of nginx: %s (%.2fx)\n",
                        answerRatio >= 0.8 ? "met" : "not met", answerRatio);
            std::printf("  goal packages within 0.9x of nginx: %s (%.2fx)\n",
                        byteRatio >= 0.9 ? "met" : "not met", byteRatio);
        } else {
            std::printf("  nginx static did not start\n");
        }
        // Stopped before the deployment starts, so that its workers are off the server CPUs during
        // the next loads.
        Stop(nginx);

        // A second guide server, started with accel set, as the plain one has to send packages
        // itself. Its repository directory is handed to nginx too, which reads the package files
        // from there.
        Process accelServer = StartGuideServer(options, content, work / "repo-accel", true);
        Process deploy =
            StartNginxDeploy(options, work / "nginx-deploy", work / "repo-accel", accelServer.port);
        // A new OpenSSL client context does not verify the peer by default, which is what lets the
        // self-signed certificate through.
        SSL_CTX* tls = SSL_CTX_new(TLS_client_method());
        if (accelServer.port != 0 && WaitForPort(deploy.port, tls)) {
            Connection first(deploy.port, tls);
            Connection::Response check;
            // Fetched once before the loads, so whatever the new server does for its first package
            // stays out of the figures. This answer also shows whether the SHA-256 header still
            // matches after passing through nginx.
            first.Get(packagePath, check, true);
            Load deployAnswers =
                Hammer(deploy.port, tls, sizePath, 32, options.seconds, clientCpus, false);
            Load deployBytes =
                Hammer(deploy.port, tls, packagePath, 8, options.seconds, clientCpus, true);
            std::printf(
                "  through the deployment (nginx with TLS on the server CPUs, guide "
                "server beside it): %.0f answers/s, %.0f MB/s of packages; the package "
                "%s its SHA-256 header\n",
                deployAnswers.perSecond, deployBytes.perSecond / 1e6,
                Connection::Header(check, "X-Content-SHA256") == check.sha256 ? "matches"
                                                                              : "does NOT match");
        } else {
            std::printf("  the nginx deployment did not start\n");
        }
        SSL_CTX_free(tls);
        Stop(deploy);
        Stop(accelServer);
    }
}

// Slow readers over TLS while fast clients saturate the server: each reads 16 KB every 250 ms
// through an 8 MB receive buffer, for `seconds`; a reader whose connection ends before then was
// cut (the package is far larger than it can read in that time).
struct SlowReaders {
    // Counted among `connected`, so a reader that could not connect at all is in neither figure.
    int cut = 0;
    int connected = 0;
    double mbRead = 0;
};

// Starts the readers first and then runs the fast load on the calling thread, so the readers spend
// their time beside a busy server.
SlowReaders ReadSlowly(int port, SSL_CTX* tls, const std::string& path, int readers, double seconds,
                       const std::vector<int>& clientCpus) {
    SlowReaders result;
    std::atomic<int> cut{0};
    std::atomic<int> connected{0};
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < readers; ++i) {
        threads.emplace_back([&] {
            PinTo(clientCpus);
            // Reading 16 KB every 250 ms is 64 KB/s, so 75 s take about 4.7 MB. If the kernel
            // grants the 8 MB buffer in full, it can hold more than that, and the server may see
            // the connection take a burst and then nothing for the rest of the run.
            Connection connection(port, tls, 8 << 20);
            if (!connection.ok() || !connection.Ask(path)) {
                return;
            }
            ++connected;
            auto until = Clock::now() + std::chrono::duration<double>(seconds);
            while (Clock::now() < until && !stop) {
                long got = connection.ReadSome(16 * 1024);
                // A read of 0 is taken as the end of the connection. The request is for the whole
                // package, so an end before the time is up means that the server closed it.
                if (got == 0) {
                    ++cut;
                    return;
                }
                bytes += static_cast<std::uint64_t>(got);
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        });
    }
    // Also serves as the clock of this function: it returns after about `seconds`, and then the
    // readers still running are told to stop.
    Load fast = Hammer(port, tls, path, 8, seconds, clientCpus, true);
    (void)fast;
    stop = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Copied after the joins, when no reader can change the counters any more.
    result.cut = cut;
    result.connected = connected;
    result.mbRead = bytes / 1e6;
    return result;
}

// Starts its own guide server and nginx with one shared certificate, so both do the same kind of
// handshake. Throughput is measured first with fast clients alone, then the slow readers are
// added.
void DirectTls(const Options& options, const fs::path& work, const fs::path& content,
               const std::string& packagePath, const Connection::Response& package,
               const std::vector<int>& clientCpus) {
    std::printf("\n6. direct HTTPS against nginx's TLS on the same CPUs\n");
    fs::path tls = work / "tls";
    fs::create_directories(tls);
    std::string make =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
        "-days 1 -subj /CN=127.0.0.1 -keyout '" +
        (tls / "key.pem").string() + "' -out '" + (tls / "cert.pem").string() + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) {
        std::printf("  skipped: no certificate\n");
        return;
    }
    SSL_CTX* client = SSL_CTX_new(TLS_client_method());
    Process server = StartGuideServer(options, content, work / "repo-tls", false, tls);
    Process nginx;
    fs::path root = work / "static-tls";
    WriteFile(root / "package.zip", package.body);
    if (options.nginx) {
        nginx = StartNginxStatic(options, work / "nginx-tls", root, tls);
    }
    // Lets one loop measure both servers; the package has a different path on each.
    struct Peer {
        const char* name;
        int port;
        std::string path;
    };
    std::vector<Peer> peers = {{"guide server", server.port, packagePath}};
    // nginx joins the list only once it answers over TLS; if it does not, the guide server is
    // measured alone.
    if (options.nginx && WaitForPort(nginx.port, client)) {
        peers.push_back({"nginx", nginx.port, "/package.zip"});
    }
    // The loop below assigns to one of these two by the name of the peer. nginxRate staying 0
    // means there is nothing to compare with, and the goal line is left out.
    double serverRate = 0;
    double nginxRate = 0;
    // Many clients, as a deployment has: with a handful, how the library's threads happen to
    // share the connections between them decides more than the server does.
    const int tlsClients = 32;
    for (const Peer& peer : peers) {
        if (peer.port == 0 || !WaitForPort(peer.port, client)) {
            std::printf("  %s did not start\n", peer.name);
            continue;
        }
        Load rate =
            Hammer(peer.port, client, peer.path, tlsClients, options.seconds, clientCpus, true);
        (std::string(peer.name) == "nginx" ? nginxRate : serverRate) = rate.perSecond;
        std::printf("  %s: %.0f MB/s of packages over TLS (%d clients, %llu failed)\n", peer.name,
                    rate.perSecond / 1e6, tlsClients,
                    static_cast<unsigned long long>(rate.failures));
    }
    if (nginxRate > 0) {
        std::printf("  goal direct HTTPS at least 0.8x nginx's TLS throughput: %s (%.2fx)\n",
                    serverRate >= 0.8 * nginxRate ? "met" : "not met", serverRate / nginxRate);
    }
    if (options.slowReaders > 0) {
        // The peers take turns, so this step lasts about tlsSeconds for each: 150 s with the
        // defaults and nginx present.
        for (const Peer& peer : peers) {
            SlowReaders slow = ReadSlowly(peer.port, client, peer.path, options.slowReaders,
                                          options.tlsSeconds, clientCpus);
            std::printf(
                "  %s: %d slow readers over TLS for %.0f s beside 8 fast downloads: %d of %d "
                "cut, %.0f MB read by them\n",
                peer.name, options.slowReaders, options.tlsSeconds, slow.cut, slow.connected,
                slow.mbRead);
        }
    }
    SSL_CTX_free(client);
    Stop(nginx);
    Stop(server);
}

}  // namespace

// Prepares limits and content, starts the plain HTTP server and fetches reference answers from it,
// then runs the chosen parts in order. The same server serves parts 1 to 5, so its memory history
// carries over from one to the next.
int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        // Takes the next argument and moves the loop past it. At the end of the list it gives an
        // empty string, which leaves --server-cpus at its default.
        auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (name == "--slow-clients") {
            options.slowClients = std::stoi(value());
        } else if (name == "--slow-seconds") {
            options.slowSeconds = std::min(120.0, std::stod(value()));
        } else if (name == "--downloads") {
            options.downloads = std::min(2000, std::stoi(value()));
        } else if (name == "--rounds") {
            options.rounds = std::min(5, std::stoi(value()));
        } else if (name == "--package-mb") {
            options.packageMb = std::stoi(value());
        } else if (name == "--seconds") {
            options.seconds = std::min(60.0, std::stod(value()));
        } else if (name == "--server-cpus") {
            options.serverCpus = ParseCpus(value());
        } else if (name == "--server-binary") {
            options.serverBinary = value();
        } else if (name == "--parts") {
            options.parts = value();
        } else if (name == "--tls-seconds") {
            options.tlsSeconds = std::min(300.0, std::stod(value()));
        } else if (name == "--slow-readers") {
            options.slowReaders = std::min(2000, std::stoi(value()));
        } else if (name == "--skip-nginx") {
            options.nginx = false;
        } else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            return 2;
        }
    }
    // Writing to a socket the server has closed would otherwise kill the process, and parts 1 and
    // 5 provoke such closes.
    signal(SIGPIPE, SIG_IGN);
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    // Hundreds of slow clients or a thousand downloads need a descriptor each, at both ends, and
    // the usual soft limit of 1024 is soon reached. Raised before the first server is started,
    // because child processes inherit it.
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    if (NginxBinary() == nullptr) {
        options.nginx = false;
    }
    if (options.serverCpus.empty()) {
        options.serverCpus = ParseCpus("");
    }
    // Has to come after the default server CPUs are filled in, as the clients are given CPUs
    // relative to that list.
    std::vector<int> clientCpus = ClientCpus(options.serverCpus);

    // The process id in the name keeps two runs at the same time apart.
    fs::path work = fs::temp_directory_path() / ("vireon-load-bench-" + std::to_string(getpid()));
    fs::path content = work / "content";
    MakeContent(content, options.packageMb);
    Process server = StartGuideServer(options, content, work / "repo", false);
    if (server.port == 0) {
        std::fprintf(stderr, "the guide server (%s) did not start\n", options.serverBinary.c_str());
        fs::remove_all(work);
        return 1;
    }
    std::printf("guide server %s on port %d, CPUs", options.serverBinary.c_str(), server.port);
    for (int cpu : options.serverCpus) {
        std::printf(" %d", cpu);
    }
    std::printf("; clients on %zu CPUs\n", clientCpus.size());

    const std::string sizePath = "/api/getGuideSize/B1001/offline/null/" + std::string(kKey);
    const std::string packagePath = "/api/release/B1001/" + std::string(kKey);
    // These first answers are the reference for the parts: the hash for the downloads, and the
    // bodies as the files nginx serves. The package body must be held in full for that, hence the
    // 4 GiB passed with its request.
    Connection warm(server.port, nullptr);
    Connection::Response package;
    Connection::Response size;
    if (!warm.Get(packagePath, package, true, 1ull << 32) || package.status != 200 ||
        !warm.Get(sizePath, size, false)) {
        std::fprintf(stderr, "the guide server did not answer\n");
        Stop(server);
        fs::remove_all(work);
        return 1;
    }
    std::printf("package %llu bytes, SHA-256 %s\n", static_cast<unsigned long long>(package.length),
                package.sha256.c_str());

    auto part = [&](char which) { return options.parts.find(which) != std::string::npos; };
    if (part('1')) {
        std::printf("\n1. slow clients\n");
        SlowClients(options, server.port, sizePath, clientCpus);
    }
    if (part('2')) {
        std::printf("\n2. concurrent downloads of the %d MB package\n", options.packageMb);
        ConcurrentDownloads(options, server.pid, server.port, packagePath, package.sha256,
                            clientCpus);
    }
    if (part('3')) {
        RatesAgainstNginx(options, server, work, content, sizePath, packagePath, size, package,
                          clientCpus);
    }
    if (part('4')) {
        std::printf("\n4. content changing during downloads\n");
        // Three times the normal duration, at most 10 s: 9 s with the default of 3.
        ChangingContent(server.port, content, std::min(10.0, options.seconds * 3), clientCpus);
    }
    if (part('5')) {
        std::printf("\n5. oversized request heads\n");
        HugeHeads(server.pid, server.port, sizePath);
    }
    if (part('6')) {
        DirectTls(options, work, content, packagePath, package, clientCpus);
    }

    // The server goes first, since it works in the directories removed next.
    Stop(server);
    fs::remove_all(work);
    return 0;
}
