// Load figures of the guide server on loopback: the rate of small answers ("getGuideSize/")
// and the download throughput of a package, each with several concurrent keep-alive clients.
//
// The server runs as its own process (the built vireon-guide-server), pinned to the CPUs given
// with --server-cpus (default: the first two CPUs the process may use, the two cores of the
// goal), and the clients run on the process's other CPUs, so that they do not eat into the server's
// share. Every loop ends by itself after --seconds, and all traffic goes to 127.0.0.1.
//
//   server_bench [--seconds 3] [--clients 8] [--downloaders 4] [--package-mb 64]
//                [--server-cpus 0,1] [--log-requests yes]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include "bench_cpus.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The same string goes into the content's api-key file and at the end of both request paths, so
// server and clients agree on it.
constexpr const char* kKey = "BenchKey0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";

struct Options {
    // Length of each of the two measured loops, not of the whole run: content building and the
    // first package request come on top. main caps it at 60.
    double seconds = 3;
    int clients = 8;
    int downloaders = 4;
    int packageMb = 64;
    std::vector<int> serverCpus;  // empty: the first two of the process's affinity
    // Log each request as a deployment would (to /dev/null here), instead of --quiet.
    bool logRequests = false;
};

// The directories are made first because an ofstream does not create them. The stream is a
// temporary, so the file is flushed and closed when the statement ends.
void WriteFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// A guide whose package is mostly stored video, like a real offline guide.
void MakeContent(const fs::path& root, int packageMb) {
    WriteFile(root / "api-key", std::string(kKey) + "\n");
    WriteFile(root / "guides/bench/guide.json",
              R"({"title": "Bench harvester", "serials": ["B1001"]})");
    fs::path tree = root / "guides/bench/tree";
    for (int i = 0; i < 40; ++i) {
        WriteFile(
            tree / ("pages/fi/page" + std::to_string(i) + ".text"),
            R"({"title": "Sivu", "rows": [{"components": [{"component_type": "text", "content": "Teksti"}]}]})");
    }
    // The fixed seed gives the same bytes on every run, so packages of equal size can be compared
    // between runs. Pseudorandom bytes hardly compress, much like encoded video.
    std::mt19937 random(1);
    std::string block(1 << 20, '\0');
    for (int i = 0; i < packageMb; ++i) {
        // The block is refilled for each clip, so no two clips repeat the same data. With the
        // default of 64 this makes 64 clips of 1 MiB each.
        for (char& byte : block) {
            byte = static_cast<char>(random() & 0xFF);
        }
        WriteFile(tree / ("videos/clip" + std::to_string(i) + ".mp4"), block);
    }
}

// An empty origin is the sign of a failed start, and main tests that rather than the pid.
struct ServerProcess {
    pid_t pid = -1;
    std::string origin;
};

// Starts the server binary pinned to cpus and reads its "Serving URL" line.
ServerProcess StartServer(const fs::path& content, const std::vector<int>& cpus, bool log) {
    int out[2];
    if (pipe(out) != 0) {
        return {};
    }
    ServerProcess server;
    server.pid = fork();
    if (server.pid == 0) {
        // Pinning happens between fork and exec: the affinity survives the exec and is inherited
        // by the server's threads, while the benchmark process keeps its own CPUs for the clients.
        vireon::bench::PinTo(cpus);
        dup2(out[1], STDOUT_FILENO);
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDERR_FILENO);
        // Port 0 lets the system pick a free port, which is why the address has to be read back
        // from the server's output.
        std::vector<std::string> args = {VIREON_GUIDE_SERVER, "--content", content.string(),
                                         "--listen", "127.0.0.1:0"};
        if (!log) {
            args.push_back("--quiet");
        }
        // These pointers lead into the strings of args, so they are taken only after the last
        // push_back, which could move the strings.
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        execv(VIREON_GUIDE_SERVER, argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and the stdio buffers
        // copied from the parent, which exit would run and flush a second time.
        _exit(127);
    }
    // With the parent's write end closed, a server that dies early gives end of file on the pipe,
    // and the loop below ends without waiting for the deadline.
    close(out[1]);
    std::string line;
    auto deadline = Clock::now() + std::chrono::seconds(10);
    char c = 0;
    while (Clock::now() < deadline) {
        // Waiting in slices of 100 ms lets the deadline be checked even while the server prints
        // nothing.
        pollfd fd{out[0], POLLIN, 0};
        if (poll(&fd, 1, 100) > 0) {
            if (read(out[0], &c, 1) != 1 || c == '\n') {
                break;
            }
            line += c;
        }
    }
    close(out[0]);
    const std::string prefix = "Serving ";
    if (line.rfind(prefix, 0) == 0) {
        std::string url = line.substr(prefix.size());
        // Cuts the last five characters off the URL, because the request paths in main begin with
        // their own "/api/".
        server.origin = url.substr(0, url.size() - 5);
    }
    return server;
}

// Runs work on count threads at once and returns the seconds they took. work must watch stop and
// return soon after it is set, since the join waits for it; it adds its result to total, which is
// not reset here.
template <typename Work>
double RunClients(int count, double seconds, const std::vector<int>& serverCpus, Work work,
                  std::atomic<std::uint64_t>& total) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    auto started = Clock::now();
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&] {
            // Affinity belongs to a thread, so each client pins itself and the main thread is left
            // as it was.
            vireon::bench::PinTo(vireon::bench::OtherProcessCpus(serverCpus));
            work(stop, total);
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Read after the joins, so requests that finish after stop count with the time they needed: 3
    // s plus a last answer of 0.05 s gives 3.05 as the divisor.
    return std::chrono::duration<double>(Clock::now() - started).count();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        std::string value = argv[i + 1];
        if (name == "--seconds") {
            options.seconds = std::stod(value);
        } else if (name == "--clients") {
            options.clients = std::stoi(value);
        } else if (name == "--downloaders") {
            options.downloaders = std::stoi(value);
        } else if (name == "--package-mb") {
            options.packageMb = std::stoi(value);
        } else if (name == "--log-requests") {
            options.logRequests = value == "1" || value == "yes";
        } else if (name == "--server-cpus") {
            auto cpus = vireon::bench::ParseCpuList(value);
            if (!cpus) {
                std::fprintf(stderr, "%s\n", cpus.error().c_str());
                return 2;
            }
            options.serverCpus = *cpus;
        } else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            return 2;
        }
    }
    options.seconds = std::min(options.seconds, 60.0);
    // With an affinity of CPUs 4 to 7 this picks 4 and 5, and the clients get 6 and 7.
    if (options.serverCpus.empty())
        options.serverCpus = vireon::bench::FirstProcessCpus(2);

    // The process id in the name keeps runs side by side out of each other's content.
    fs::path content =
        fs::temp_directory_path() / ("vireon-server-bench-" + std::to_string(getpid()));
    MakeContent(content, options.packageMb);
    ServerProcess server = StartServer(content, options.serverCpus, options.logRequests);
    if (server.origin.empty()) {
        std::fprintf(stderr, "the server did not start\n");
        fs::remove_all(content);
        return 1;
    }
    std::printf("server %s on CPUs", server.origin.c_str());
    for (int cpu : options.serverCpus) {
        std::printf(" %d", cpu);
    }
    std::printf(" (machine has %u), %.1f s per figure\n", std::thread::hardware_concurrency(),
                options.seconds);

    const std::string sizePath = "/api/getGuideSize/B1001/offline/null/" + std::string(kKey);
    const std::string packagePath = "/api/release/B1001/" + std::string(kKey);
    {
        // Builds the package once, so the figure is of serving, not of packing.
        httplib::Client warm(server.origin);
        // The answer to this request waits for the package to be built, so it gets twice the time
        // of the later downloads. If it fails, the size is printed as 0 and the run goes on.
        warm.set_read_timeout(120);
        auto first = warm.Get(packagePath.c_str());
        std::printf("package: %zu bytes (built on the first request)\n",
                    first ? first->body.size() : 0);
    }

    std::atomic<std::uint64_t> answers{0};
    // Captured directly by both client lambdas, so several threads raise it at once.
    std::atomic<std::uint64_t> failures{0};
    double took = RunClients(
        options.clients, options.seconds, options.serverCpus,
        [&](std::atomic<bool>& stop, std::atomic<std::uint64_t>& total) {
            // One client per thread, so each has its own connection; keep-alive leaves the cost of
            // connecting out of the rate.
            httplib::Client client(server.origin);
            client.set_keep_alive(true);
            // Counted locally and added once at the end, so the threads do not compete for the
            // shared counter on each answer.
            std::uint64_t done = 0;
            while (!stop && done < 50'000'000) {
                auto result = client.Get(sizePath.c_str());
                if (result && result->status == 200) {
                    ++done;
                } else {
                    ++failures;
                }
            }
            total += done;
        },
        answers);
    std::printf(
        "getGuideSize/: %.0f answers/s with %d clients (goal 10000 on 2 cores), %llu failed\n",
        static_cast<double>(answers) / took, options.clients,
        static_cast<unsigned long long>(failures.load()));

    std::atomic<std::uint64_t> bytes{0};
    // The counter still holds the failures of the first figure.
    failures = 0;
    took = RunClients(
        options.downloaders, options.seconds, options.serverCpus,
        [&](std::atomic<bool>& stop, std::atomic<std::uint64_t>& total) {
            httplib::Client client(server.origin);
            client.set_keep_alive(true);
            client.set_read_timeout(60);
            while (!stop) {
                std::uint64_t got = 0;
                // The body is handed over in pieces and only counted, so no package is held in
                // memory. Returning false cancels the transfer, which lets a downloader stop in
                // the middle of a package.
                auto result = client.Get(packagePath.c_str(), [&](const char*, std::size_t length) {
                    got += length;
                    return !stop.load();
                });
                // A transfer cancelled by stop also comes back without a result, so that case is
                // not counted as a failure.
                if (!result && !stop) {
                    ++failures;
                }
                // Bytes of a cut-off package count too, as they were received within the measured
                // time.
                total += got;
            }
        },
        bytes);
    // Megabytes are decimal here: 1.5e9 bytes in 3 s print as 500 MB/s.
    std::printf("release/: %.0f MB/s with %d downloaders (goal 500 on 2 cores), %llu failed\n",
                static_cast<double>(bytes) / took / 1e6, options.downloaders,
                static_cast<unsigned long long>(failures.load()));

    kill(server.pid, SIGTERM);
    int status = 0;
    // Waits for the server to end before its content is removed, and collects the status that
    // decides the exit code: 0 only when the server exited by itself with status 0.
    waitpid(server.pid, &status, 0);
    fs::remove_all(content);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
