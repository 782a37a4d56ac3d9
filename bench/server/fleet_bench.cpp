// Guides for a whole fleet, published with `vireon-guide publish` and served read-only by
// `vireon-guide-server --repo`, side by side with what each part is measured against:
//
//   1. 40 serials of one 64 MB guide: repository disk against one copy of the guide; every
//      serial's package fetched for the first time while other connections keep asking small
//      questions (their p99, goal under 5 ms, beside the same connections' p99 without the
//      package traffic);
//   2. a publish of 20,000 guides: how long it takes, and while the changed state is published
//      and taken up, the requests going on (p99, goal under 5 ms) and whether the served state
//      changed in one step (two changed guides are never seen one old and one new);
//   3. 1,000 devices updating at once through the nginx deployment of deploy/: each fetches the
//      guide's manifest and the objects its installed version lacks, checking every digest
//      (goal 0 errors), beside the same 1,000 devices fetching the whole package;
//   4. faults under load through nginx in front of two servers: a third instance started on
//      the same repository, an instance killed, an object damaged on disk, the disk full during
//      a publish (a tmpfs; skipped where one cannot be mounted), the repository made unreadable
//      (the servers then run as an unprivileged user, so permissions hold). Goal: no client
//      error beyond a clear refusal of the damaged object, and nothing served whose digest does
//      not match.
//
// Servers and nginx run pinned to --server-cpus (default: the first two CPUs of this process's
// affinity), the clients on the others; everything is on loopback.
//
//   server_fleet_bench [--parts 1234] [--server-cpus LIST] [--guide-mb 64] [--serials 40]
//                      [--guides 20000] [--devices 1000] [--fault-seconds 3]
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "bench_support.h"
#include "core/model/guide_manifest.h"

namespace {

using namespace bench;
using vireon::GuideManifest;
using vireon::ManifestFile;
using vireon::ManifestOffer;

// Written to the content's api-key file, which the servers get through --api-key-file, and
// appended to the request paths by Keyed. Both must use the same text.
constexpr const char* kKey = "BenchKey0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQR";

// The defaults are the full run. parts is a set of digits, one per section to run; serverCpus
// stays empty until main fills it, from the option or with the default.
struct Options {
    std::string parts = "1234";
    std::vector<int> serverCpus;
    int guideMb = 64;
    int serials = 40;
    int guides = 20000;
    int devices = 1000;
    double faultSeconds = 3;
};

std::string Sha256Hex(std::string_view bytes) {
    Sha256 sha;
    sha.Add(bytes.data(), bytes.size());
    return sha.Hex();
}

// The same seed gives the same bytes, so a picture written again with its old seed is unchanged
// for the publisher. Random bytes hardly compress, which keeps sizes as asked. A size that is not
// a multiple of 8 leaves its last bytes zero.
std::string Noise(std::size_t size, unsigned seed) {
    std::mt19937_64 random(seed);
    std::string out(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        std::uint64_t value = random();
        std::memcpy(out.data() + i, &value, 8);
    }
    return out;
}

// Bytes a directory takes on its disk (blocks, not lengths), and the files' lengths.
std::pair<std::uint64_t, std::uint64_t> DiskUse(const fs::path& root) {
    std::uint64_t blocks = 0;
    std::uint64_t bytes = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat info {};
        // lstat counts a link itself and not what it points to. st_blocks is in units of 512 bytes
        // whatever block size the file system has. Directories add blocks but no length.
        if (::lstat(it->path().c_str(), &info) == 0) {
            blocks += static_cast<std::uint64_t>(info.st_blocks) * 512;
            bytes += S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
        }
    }
    return {blocks, bytes};
}

// The content files every guide directory needs besides its guides.
void WriteContentBase(const fs::path& root) {
    WriteFile(root / "api-key", std::string(kKey) + "\n");
    WriteFile(root / "languages.json", R"({"langs": [{"lang": "suomi", "short": "fi"}]})");
    WriteFile(root / "infos.json", R"({"infos": []})");
}

// A guide tree the checker passes: a start page whose buttons open page 0, `pages` pages of
// text, and `pictures` pictures of `pictureBytes` each (pictures by seed, so versions differ).
void WriteTree(const fs::path& tree, int pages, int pictures, std::size_t pictureBytes,
               unsigned seed, int version) {
    WriteFile(
        tree / "pages/fi/info.text",
        R"({"name": "Bench", "icon": "harvester_h8", "button1_name": "A", "button1_link": "p0",
                  "button2_name": "B", "button2_link": "p0", "button3_name": "C", "button3_link": "p0",
                  "button4_name": "D", "button4_link": "p0"})");
    // The lengths differ from page to page: page 0 gets 2000 filler characters, page 60 gets 2000
    // + 2220 % 2000 = 2220. The version stands in the text, so another version changes each of
    // these pages.
    for (int i = 0; i < pages; ++i) {
        std::string text = "Sivu " + std::to_string(i) + " versio " + std::to_string(version) +
                           " " + std::string(2000 + (i * 37) % 2000, 'x');
        WriteFile(
            tree / ("pages/fi/p" + std::to_string(i) + ".text"),
            R"({"title": "Sivu", "rows": [{"margin": "", "components": [{"component_type": "text", "content": ")" +
                text + R"("}]}]})");
    }
    for (int i = 0; i < pictures; ++i) {
        // Picture i uses seed + i, so the pictures of a tree differ from one another and cannot be
        // stored as one.
        WriteFile(tree / ("images/pic" + std::to_string(i) + ".jpg"),
                  Noise(pictureBytes, seed + static_cast<unsigned>(i)));
    }
}

// The serials are put into the JSON as they are, so they must not hold quotes or backslashes. Two
// serials become "F1001", "F1002" between the brackets.
void WriteGuideJson(const fs::path& directory, const std::vector<std::string>& serials) {
    std::string list;
    for (const std::string& serial : serials) {
        list += (list.empty() ? "\"" : ", \"") + serial + "\"";
    }
    WriteFile(directory / "guide.json", R"({"title": "Bench guide", "serials": [)" + list + "]}");
}

// Runs `vireon-guide publish`; its last output line, or empty on failure.
std::string Publish(const fs::path& content, const fs::path& repo, double activateIn,
                    double* seconds = nullptr, const std::vector<int>& cpus = {}) {
    // The output goes to a file beside the repository, not into it, and each call overwrites it.
    // The command quotes its paths with single quotes, so they must not contain any.
    fs::path out = repo.parent_path() / "publish-output.txt";
    std::string command = std::string(VIREON_GUIDE_TOOL) + " publish --activate-in " +
                          std::to_string(activateIn) + " '" + content.string() + "' '" +
                          repo.string() + "' > '" + out.string() + "' 2>&1";
    if (!cpus.empty()) {
        std::string list;
        for (int cpu : cpus) {
            list += (list.empty() ? "" : ",") + std::to_string(cpu);
        }
        // The tool is started by a shell, so taskset pins it where PinTo would pin this process.
        // CPUs 2 and 3 give "taskset -c 2,3" in front of the command.
        command = "taskset -c " + list + " " + command;
    }
    auto started = Clock::now();
    int status = std::system(command.c_str());
    if (seconds != nullptr) {
        *seconds = std::chrono::duration<double>(Clock::now() - started).count();
    }
    std::string text = ReadText(out);
    // The empty return is how callers learn of a failure. The disk-full test expects it, so a
    // "publish failed" line in that part of the report is normal.
    if (status != 0) {
        std::printf("  (publish failed: %s)\n", text.substr(0, 400).c_str());
        return "";
    }
    // Without this the last line would be the empty text after the final line break.
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    std::size_t last = text.rfind('\n');
    return text.substr(last == std::string::npos ? 0 : last + 1);
}

// A guide server over a repository, pinned to the server CPUs; `user` runs it unprivileged.
Process StartRepoServer(const Options& options, const fs::path& repo, const fs::path& key,
                        bool accel, std::optional<uid_t> user = std::nullopt) {
    // Counts over the whole run, so each server writes its own log. ReportServerErrors finds the
    // logs by the "server-" prefix in the directory that holds the repository.
    static int serial = 0;
    fs::path log = repo.parent_path() / ("server-" + std::to_string(serial++) + ".log");
    int out[2];
    if (pipe(out) != 0) {
        return {};
    }
    // Listening on port 0 lets the server pick a free port; ReadServingPort learns it from the
    // first line on the pipe.
    std::vector<std::string> args = {
        VIREON_GUIDE_SERVER, "--repo",      repo.string(), "--api-key-file", key.string(),
        "--listen",          "127.0.0.1:0", "--quiet",     "--rescan-ms",    "100"};
    if (accel) {
        args.insert(args.end(), {"--accel-redirect", "/vireon-objects/"});
    }
    Process server;
    server.pid = fork();
    if (server.pid == 0) {
        PinTo(options.serverCpus);
        dup2(out[1], STDOUT_FILENO);
        // Opened before the user changes below, because the unprivileged user may not be allowed
        // to create files here.
        int errors = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(errors, STDERR_FILENO);
        // The group goes first: once the user is no longer root, the group could not be changed.
        // If either call fails the child ends with 126 and does not run with more rights than
        // asked.
        if (user && (setgid(*user) != 0 || setuid(*user) != 0)) {
            _exit(126);
        }
        std::vector<char*> argv;
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent must give up its write end. Otherwise the pipe would stay open after a server
    // that failed to start, and ReadServingPort would wait its full 30 s.
    close(out[1]);
    server.port = ReadServingPort(out[0]);
    return server;
}

// The error lines the servers beside `repo` logged (at most a few), for the report.
void ReportServerErrors(const fs::path& repo) {
    int shown = 0;
    int total = 0;
    for (const auto& entry : fs::directory_iterator(repo.parent_path())) {
        std::string name = entry.path().filename().string();
        if (name.rfind("server-", 0) != 0) {
            continue;
        }
        std::istringstream lines(ReadText(entry.path()));
        for (std::string line; std::getline(lines, line);) {
            if (line.find(" error ") != std::string::npos) {
                ++total;
                // At most three lines are printed, while total goes on counting. The logs of
                // servers that earlier sections started in the same directory are included.
                if (shown++ < 3) {
                    std::printf("  server log: %s\n", line.substr(0, 240).c_str());
                }
            }
        }
    }
    std::printf("  %d error lines in the servers' logs\n", total);
}

// The deployment of deploy/ (nginx with TLS) in front of guide servers, pinned to the server
// CPUs with as many workers.
Process StartDeploy(const Options& options, const fs::path& run, const fs::path& repo,
                    const std::vector<int>& upstreamPorts) {
    // A failure before nginx runs comes back with pid -1. Callers do not check this here: they let
    // WaitForPort fail and then print nginx's error log.
    fs::create_directories(run);
    Process nginx;
    std::string make =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
        "-days 1 -subj /CN=127.0.0.1 -keyout '" +
        (run / "key.pem").string() + "' -out '" + (run / "cert.pem").string() + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) {
        return nginx;
    }
    // Chosen before the configuration is rendered, because the port is written into it.
    nginx.port = FreePort();
    std::string upstreams;
    for (int port : upstreamPorts) {
        upstreams += " 127.0.0.1:" + std::to_string(port);
    }
    std::string render = std::string(VIREON_SOURCE_DIR) + "/deploy/render-nginx-conf '" +
                         run.string() + "' 127.0.0.1:" + std::to_string(nginx.port) + " '" +
                         (run / "cert.pem").string() + "' '" + (run / "key.pem").string() + "' '" +
                         repo.string() + "' " + UserName() + upstreams + " > '" +
                         (run / "nginx.conf").string() + "'";
    if (std::system(render.c_str()) != 0) {
        nginx.port = 0;
        return nginx;
    }
    // The deployment's file says "worker_processes auto"; here nginx gets the server CPUs.
    std::string conf = ReadText(run / "nginx.conf");
    // 22 is the length of "worker_processes auto;". The phrase must be in the rendered file:
    // replace throws when find has not found it.
    conf.replace(conf.find("worker_processes auto;"), 22,
                 "worker_processes " + std::to_string(options.serverCpus.size()) + ";");
    WriteFile(run / "nginx.conf", conf);
    // "daemon off;" keeps nginx in the foreground. The pid is then that of the master, which Stop
    // can end and wait for. NginxBinary may return null, so callers check it before they come
    // here.
    nginx.pid = Spawn({NginxBinary(), "-p", run.string() + "/", "-c", (run / "nginx.conf").string(),
                       "-e", (run / "error.log").string(), "-g", "daemon off;"},
                      options.serverCpus, -1);
    return nginx;
}

// The key is the last part of the path, so rest has to end with a slash, as in "release/S0001/".
std::string Keyed(const std::string& rest) {
    return "/api/" + rest + kKey;
}

// Small answers on their own kept-alive connections until stopped, with each one's latency.
class Background {
public:
    Background(int port, int clients, const std::vector<int>& cpus, std::vector<std::string> paths)
        : paths_(std::move(paths)) {
        // The threads start in the constructor's body, when all members exist, including those
        // declared after threads_. paths must not be empty, since the index is taken modulo its
        // size.
        for (int i = 0; i < clients; ++i) {
            threads_.emplace_back([this, port, cpus, i] {
                PinTo(cpus);
                auto connection = std::make_unique<Connection>(port, nullptr);
                Connection::Response response;
                // Client i starts at path i and goes on one by one, so the clients do not all ask
                // the same question at the same time.
                std::size_t at = static_cast<std::size_t>(i);
                while (!stop_) {
                    const std::string& path = paths_[at++ % paths_.size()];
                    auto started = Clock::now();
                    bool ok = connection->ok() && connection->Get(path, response, false) &&
                              response.status == 200;
                    double ms =
                        std::chrono::duration<double, std::milli>(Clock::now() - started).count();
                    // Taken after the time was measured, so waiting for another client's lock does
                    // not count as latency.
                    std::lock_guard lock(mutex_);
                    if (ok) {
                        latencies_.push_back(ms);
                    } else {
                        ++failures_;
                        if (firstFailure_.empty()) {
                            // The path is cut at its last slash, which leaves the key out of the
                            // report.
                            firstFailure_ = path.substr(0, path.rfind('/')) + ": status " +
                                            std::to_string(response.status) + " after " +
                                            std::to_string(static_cast<int>(ms)) + " ms (" +
                                            connection->lastError_ + ") " +
                                            response.body.substr(0, 80);
                        }
                        // A failed connection stays failed, so the next request needs a new one. A
                        // status other than 200 also brings a new connection.
                        connection = std::make_unique<Connection>(port, nullptr);
                    }
                }
            });
        }
    }
    // The threads use the members, so they must be joined before those go; destroying a joinable
    // thread would end the program.
    ~Background() { Stop(); }
    // Lets each client finish the request it is in. Calling it again does no harm, because joined
    // threads are skipped.
    void Stop() {
        stop_ = true;
        for (std::thread& thread : threads_) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }
    // Latencies since the last call, and failures.
    std::pair<std::vector<double>, std::uint64_t> Take() {
        // Each call starts a new measuring period. A request under way at this moment is counted
        // in the next one. The clear puts the moved-from vector back into a known state.
        std::lock_guard lock(mutex_);
        auto out = std::make_pair(std::move(latencies_), failures_);
        latencies_.clear();
        failures_ = 0;
        return out;
    }

private:
    std::vector<std::string> paths_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<double> latencies_;
    std::uint64_t failures_ = 0;
    std::vector<std::thread> threads_;

public:
    // The clients write this under the mutex, but it is read without it, so read it only after
    // Stop.
    std::string firstFailure_;
};

// ---------------------------------------------------------------- 1. 40 serials

void ManySerials(const Options& options, const fs::path& work, const std::vector<int>& clientCpus) {
    std::printf("\n1. %d serials of one %d MB guide\n", options.serials, options.guideMb);
    fs::path content = work / "serials-content";
    fs::path repo = work / "serials-repo";
    WriteContentBase(content);
    std::vector<std::string> serials;
    for (int i = 0; i < options.serials; ++i) {
        char name[16];
        // Numbers start at 1, so S0001 exists even with a single serial; the compareSerialScope
        // questions below name it.
        std::snprintf(name, sizeof name, "S%04d", i + 1);
        serials.push_back(name);
    }
    WriteGuideJson(content / "guides/big", serials);
    // Mostly media (pictures stored), a few hundred deflated pages (about 1 MB): like a real
    // guide.
    int pictures = std::max(1, options.guideMb - 1);
    WriteTree(content / "guides/big/tree", 300, pictures, 1 << 20, 1, 0);
    // Measured before the publish and compared in blocks with the repository, so both sides
    // include the rounding up to whole disk blocks.
    auto [treeBlocks, treeBytes] = DiskUse(content / "guides/big/tree");
    double seconds = 0;
    std::string published = Publish(content, repo, 0, &seconds, clientCpus);
    if (published.empty()) {
        return;
    }
    auto [repoBlocks, repoBytes] = DiskUse(repo);
    std::printf("  publish: %.2f s (%s)\n", seconds, published.c_str());
    double ratio = static_cast<double>(repoBlocks) / static_cast<double>(treeBlocks);
    std::printf(
        "  one copy of the guide: %.1f MB on disk; the repository for %d serials: %.1f MB "
        "(files %.1f MB); the server writes nothing besides\n",
        treeBlocks / 1e6, options.serials, repoBlocks / 1e6, repoBytes / 1e6);
    std::printf("  goal repository and server disk at most 1.1x one copy: %s (%.3fx)\n",
                ratio <= 1.1 ? "met" : "not met", ratio);

    Process server = StartRepoServer(options, repo, content / "api-key", false);
    if (server.port == 0) {
        std::printf("  the server did not start\n");
        return;
    }
    std::vector<std::string> small;
    for (const std::string& serial : serials) {
        small.push_back(Keyed("getGuideSize/" + serial + "/offline/null/"));
        small.push_back(Keyed("compareSerialScope/" + serial + "/S0001/"));
    }
    Background others(server.port, 16, clientCpus, small);
    // Two seconds of the small questions alone give the baseline. Taking the figures then starts
    // the period of the first round.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    auto [quiet, quietFailures] = others.Take();

    // Two fetchers at a time, each serial once: the first answers, then the same again, when
    // nothing about a package is new any more.
    struct Round {
        double seconds = 0;
        std::uint64_t bytes = 0;
        int failed = 0;
        int wrong = 0;
        std::vector<double> packages;
        std::vector<double> others;
        std::uint64_t othersFailed = 0;
    };
    // One round fetches each serial's package once and returns its figures with those of the
    // background clients over the same time.
    auto fetchAll = [&] {
        Round round;
        // Both fetchers draw their next index from this counter, so no serial is fetched twice or
        // left out within a round.
        std::atomic<int> next{0};
        std::mutex mutex;
        auto started = Clock::now();
        std::vector<std::thread> fetchers;
        for (int f = 0; f < 2; ++f) {
            fetchers.emplace_back([&] {
                PinTo(clientCpus);
                for (int i = next++; i < options.serials; i = next++) {
                    auto asked = Clock::now();
                    // A new connection per package; setting it up is part of the package's time.
                    // The body is hashed while it arrives and, with a limit of 0, not kept in
                    // memory.
                    Connection connection(server.port, nullptr);
                    Connection::Response response;
                    bool ok = connection.ok() &&
                              connection.Get(
                                  Keyed("release/" + serials[static_cast<std::size_t>(i)] + "/"),
                                  response, true, 0) &&
                              response.status == 200;
                    // Locked only after the download, so the two fetchers really overlap.
                    std::lock_guard lock(mutex);
                    if (!ok) {
                        ++round.failed;
                        continue;
                    }
                    round.wrong +=
                        Connection::Header(response, "X-Content-SHA256") != response.sha256;
                    round.packages.push_back(
                        std::chrono::duration<double>(Clock::now() - asked).count());
                    round.bytes += response.length;
                }
            });
        }
        for (std::thread& fetcher : fetchers) {
            fetcher.join();
        }
        round.seconds = std::chrono::duration<double>(Clock::now() - started).count();
        // Called after the fetchers have ended, so it returns the answers given since the previous
        // Take, those of this round.
        std::tie(round.others, round.othersFailed) = others.Take();
        return round;
    };
    // The order matters: only on the fresh server is a package asked for the first time, and the
    // goal is judged on this round.
    Round first = fetchAll();
    Round second = fetchAll();
    // The clients stop before the server does, or they would go on against a closed port.
    others.Stop();
    Stop(server);
    for (const auto& [name, round] :
         {std::pair{"first answers", &first}, std::pair{"second answers", &second}}) {
        std::printf(
            "  %s of the %d packages (2 at a time): %.2f s, %.0f MB, %d failed, %d with a "
            "SHA-256 header not matching the body, each p50 %.2f s; 16 other connections "
            "meanwhile: p50 %.2f ms, p99 %.2f ms, max %.2f ms, %llu failed (%zu answers)\n",
            name, options.serials, round->seconds, round->bytes / 1e6, round->failed, round->wrong,
            Percentile(round->packages, 0.5), Percentile(round->others, 0.5),
            Percentile(round->others, 0.99),
            round->others.empty() ? 0.0
                                  : *std::max_element(round->others.begin(), round->others.end()),
            static_cast<unsigned long long>(round->othersFailed), round->others.size());
    }
    std::printf(
        "  the same 16 connections without package traffic: p50 %.2f ms, p99 %.2f ms (%zu "
        "answers)\n",
        Percentile(quiet, 0.5), Percentile(quiet, 0.99), quiet.size());
    // Failed requests have no latency here, so the goal also asks for none failed and no wrong
    // digest. Otherwise a server that refused everything would meet it.
    double p99 = Percentile(first.others, 0.99);
    std::printf(
        "  goal other connections' p99 under 5 ms while each serial's package is answered "
        "the first time: %s (%.2f ms)\n",
        p99 < 5 && first.othersFailed == 0 && first.failed == 0 && first.wrong == 0 ? "met"
                                                                                    : "not met",
        p99);
}

// ---------------------------------------------------------------- 2. 20,000 guides

void ManyGuides(const Options& options, const fs::path& work, const std::vector<int>& clientCpus) {
    std::printf("\n2. a publish of %d guides\n", options.guides);
    fs::path content = work / "guides-content";
    fs::path repo = work / "guides-repo";
    WriteContentBase(content);
    auto guideDir = [&](int i) { return content / "guides" / ("g" + std::to_string(i)); };
    // Adding 100000 keeps the number at six digits for up to 900,000 guides: guide 7 has the
    // serials G100007A and G100007B.
    auto serialOf = [](int i, char letter) { return "G" + std::to_string(100000 + i) + letter; };
    for (int i = 0; i < options.guides; ++i) {
        WriteGuideJson(guideDir(i), {serialOf(i, 'A'), serialOf(i, 'B')});
        // The guide's number serves as version, so each guide's page has its own text and the
        // publisher finds no two equal.
        WriteTree(guideDir(i) / "tree", 1, 0, 0, 0, i);
    }
    double first = 0;
    std::string published = Publish(content, repo, 0, &first, clientCpus);
    if (published.empty()) {
        return;
    }
    std::printf("  first publish: %.1f s (%s)\n", first, published.c_str());
    std::printf("  state file: %.1f MB\n", fs::file_size(repo / "state.json") / 1e6);

    Process server = StartRepoServer(options, repo, content / "api-key", false);
    if (server.port == 0) {
        std::printf("  the server did not start\n");
        return;
    }
    std::vector<std::string> paths;
    // A fixed seed, so each run with the same number of guides asks for the same ones.
    std::mt19937 random(3);
    for (int i = 0; i < 2000; ++i) {
        int guide = static_cast<int>(random() % static_cast<unsigned>(options.guides));
        paths.push_back(Keyed("getGuideSize/" + serialOf(guide, 'A') + "/offline/null/"));
        paths.push_back(Keyed("release/" + serialOf(guide, 'B') + "/"));
    }
    Background load(server.port, 16, clientCpus, paths);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    auto [quiet, quietFailures] = load.Take();

    // One guide in a hundred changes, and the first two gain a page each: their sizes tell which
    // state answered.
    for (int i = 0; i < options.guides; i += 100) {
        // The changed guides get a second page and a new text on their first. The server reads the
        // repository and not this directory, so its answers stay old until the publish.
        WriteTree(guideDir(i) / "tree", 2, 0, 0, 0, i + 1);
    }
    // Guide 1 is not a multiple of 100, so the loop above does not change it.
    WriteTree(guideDir(1) / "tree", 2, 0, 0, 0, 7);
    const std::string sizeA = Keyed("getGuideSize/" + serialOf(0, 'A') + "/offline/null/");
    const std::string sizeB = Keyed("getGuideSize/" + serialOf(1, 'A') + "/offline/null/");
    // The old answers are recorded before the publish starts; the watcher tells old from new by
    // comparing bodies with them.
    Connection probe(server.port, nullptr);
    Connection::Response oldA;
    Connection::Response oldB;
    probe.Get(sizeA, oldA, false);
    probe.Get(sizeB, oldB, false);
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::atomic<int> probes{0};
    std::atomic<bool> sawNew{false};
    std::thread watcher([&] {
        PinTo(clientCpus);
        Connection connection(server.port, nullptr);
        Connection::Response a;
        Connection::Response b;
        while (!stop) {
            if (!connection.Get(sizeA, a, false) || !connection.Get(sizeB, b, false)) {
                break;
            }
            ++probes;
            // An old a with a new b is no error while nothing new has been seen: the switch may
            // fall between the two questions. The other order cannot come from a single switch.
            bool newA = a.body != oldA.body;
            bool newB = b.body != oldB.body;
            // b is asked after a: a new a with an old b, or an old answer after a new one,
            // would be two states at once.
            if ((newA && !newB) || (sawNew && (!newA || !newB))) {
                ++mixed;
            }
            // Set only when both answers are new. From then on an old answer counts as mixed, and
            // the wait in the main thread ends.
            sawNew = sawNew || (newA && newB);
        }
    });
    double again = 0;
    // Taken before the publish, so the time reported for the switch includes the publish itself.
    auto publishedAt = Clock::now();
    // The author's machine publishes: the client CPUs here.
    std::string second = Publish(content, repo, 3, &again, clientCpus);
    while (!sawNew && Clock::now() - publishedAt < std::chrono::seconds(30)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    double switched = std::chrono::duration<double>(Clock::now() - publishedAt).count();
    // The watcher goes on for two seconds after the switch, to catch answers that fall back to the
    // old state.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    stop = true;
    watcher.join();
    // Covers everything since the baseline was taken: writing the changed trees, the publish, the
    // switch and the two seconds after it.
    auto [busy, busyFailures] = load.Take();
    load.Stop();
    Stop(server);
    double p99 = Percentile(busy, 0.99);
    std::printf(
        "  second publish (%d guides changed): %.1f s (%s); served %.1f s after it "
        "started (activation set 3 s after the write)\n",
        options.guides / 100, again, second.c_str(), switched);
    std::printf(
        "  requests meanwhile (16 connections, sizes and packages of random serials): p50 "
        "%.2f ms, p99 %.2f ms, max %.2f ms, %llu failed (%zu); before the publish: p99 %.2f "
        "ms (%zu)\n",
        Percentile(busy, 0.5), p99,
        busy.empty() ? 0.0 : *std::max_element(busy.begin(), busy.end()),
        static_cast<unsigned long long>(busyFailures), busy.size(), Percentile(quiet, 0.99),
        quiet.size());
    std::printf("  two changed guides asked in turn %d times: %d answers from two states at once\n",
                probes.load(), mixed.load());
    if (!load.firstFailure_.empty()) {
        std::printf("  first failed request: %s\n", load.firstFailure_.c_str());
    }
    ReportServerErrors(repo);
    // sawNew is part of the goal because a state that was never taken up would also show no mixed
    // answers.
    std::printf("  goal the state changes in one step, requests meanwhile p99 under 5 ms: %s\n",
                mixed == 0 && sawNew && p99 < 5 && busyFailures == 0 ? "met" : "not met");
}

// ---------------------------------------------------------------- devices

struct DeviceTally {
    std::atomic<int> errors{0};
    std::atomic<int> refusals{0};
    std::atomic<int> mismatches{0};
    std::atomic<int> resumed{0};
    std::atomic<std::uint64_t> bytes{0};
    // Counts devices that got to the end, even when single objects failed on the way. It says
    // nothing without errors and mismatches beside it.
    std::atomic<int> done{0};
    std::mutex mutex;
    std::vector<double> seconds;
    std::vector<std::string> firstErrors;

    void Error(const std::string& what) {
        ++errors;
        std::lock_guard lock(mutex);
        // Only the first 50 texts are kept, so a fault that fails every request does not fill the
        // memory; errors still counts them all.
        if (firstErrors.size() < 50) {
            firstErrors.push_back(what);
        }
    }
};

// Needs the response body, so the Get before it must keep bodies as long as the message. One
// beyond that limit would count as an error, not as a refusal.
bool IsRefusal(const Connection::Response& response) {
    return response.status == 500 && response.body.find("Damaged") != std::string::npos;
}

// One device's update: the manifest, then each object its installed version lacks, every one
// checked against its digest.
void UpdateDevice(int port, SSL_CTX* tls, const std::string& serial, const GuideManifest& installed,
                  DeviceTally& tally, bool allowRefusals) {
    auto started = Clock::now();
    auto connection = std::make_unique<Connection>(port, tls);
    Connection::Response response;
    if (!connection->ok() ||
        !connection->Get(Keyed("getManifest/" + serial + "/"), response, false, 1 << 24) ||
        response.status != 200) {
        tally.Error("manifest: status " + std::to_string(response.status));
        return;
    }
    tally.bytes += response.length;
    vireon::Result<ManifestOffer> offer = ManifestOffer::FromJson(response.body);
    if (!offer) {
        tally.Error("manifest: " + offer.error());
        return;
    }
    for (const ManifestFile& file : offer->manifest.CompareWith(installed).fetched) {
        // One cut connection costs one object: the next gets a new connection, and the device
        // carries on.
        if (!connection->ok()) {
            connection = std::make_unique<Connection>(port, tls);
        }
        // Bodies up to 256 bytes are kept: an error's message, or a very small object.
        if (!connection->Get(Keyed("object/" + file.sha256 + "/"), response, true, 256)) {
            tally.Error("object: no answer");
            continue;
        }
        tally.bytes += response.length;
        // Tested before the status, because a refusal is a 500 and would otherwise be counted as
        // an error.
        if (allowRefusals && IsRefusal(response)) {
            ++tally.refusals;
            continue;
        }
        if (response.status != 200) {
            tally.Error("object: status " + std::to_string(response.status) + " " +
                        response.body.substr(0, 80));
        } else if (response.sha256 != file.sha256) {
            ++tally.mismatches;
        }
    }
    ++tally.done;
    std::lock_guard lock(tally.mutex);
    tally.seconds.push_back(std::chrono::duration<double>(Clock::now() - started).count());
}

// The whole package instead, checked against its SHA-256 header; a cut download resumes once
// with Range and If-Range, as the app does.
void DownloadPackage(int port, SSL_CTX* tls, const std::string& serial, DeviceTally& tally,
                     bool allowRefusals) {
    auto started = Clock::now();
    Connection connection(port, tls);
    Connection::Response response;
    const std::string path = Keyed("release/" + serial + "/");
    // Not hashed while it arrives, because a resumed download is put together from two answers.
    // The body is kept up to 4 GB, so that a cut leaves its beginning to go on from.
    bool got = connection.ok() && connection.Get(path, response, false, 1ull << 32);
    if (!got && !response.head.empty() && response.status == 200) {
        // Cut in the middle: resume from what arrived.
        std::string etag = Connection::Header(response, "ETag");
        std::string kept = response.body;
        // The cut connection cannot be used again. With 4,000,000 bytes received the request asks
        // for "bytes=4000000-", and If-Range ties that to the same version of the package.
        Connection again(port, tls);
        Connection::Response rest;
        if (again.ok() &&
            again.Get(path, rest, false, 1ull << 32,
                      "Range: bytes=" + std::to_string(kept.size()) + "-\r\nIf-Range: " + etag +
                          "\r\n") &&
            (rest.status == 206 || rest.status == 200)) {
            ++tally.resumed;
            response = rest;
            // 206 brings just the missing end, which is joined to the start. 200 means the package
            // has changed and comes whole, so the old start is dropped. The digest header checked
            // below is that of the second answer.
            if (rest.status == 206) {
                response.body = kept + rest.body;
                response.status = 200;
            }
            got = true;
        }
    }
    if (!got) {
        tally.Error("package: no complete answer");
        return;
    }
    tally.bytes += response.body.size();
    if (allowRefusals && IsRefusal(response)) {
        ++tally.refusals;
        return;
    }
    if (response.status != 200) {
        tally.Error("package: status " + std::to_string(response.status) + " " +
                    response.body.substr(0, 80));
        return;
    }
    if (Sha256Hex(response.body) != Connection::Header(response, "X-Content-SHA256")) {
        ++tally.mismatches;
    }
    ++tally.done;
    std::lock_guard lock(tally.mutex);
    tally.seconds.push_back(std::chrono::duration<double>(Clock::now() - started).count());
}

// A failed request or an unreadable answer gives a manifest without files, so callers that need
// entries must look for them.
GuideManifest CurrentManifest(int port, SSL_CTX* tls, const std::string& serial) {
    Connection connection(port, tls);
    Connection::Response response;
    connection.Get(Keyed("getManifest/" + serial + "/"), response, false, 1 << 24);
    vireon::Result<ManifestOffer> offer = ManifestOffer::FromJson(response.body);
    return offer ? offer->manifest : GuideManifest{};
}

// The fleet's guide: pictures and pages, version by version (a tenth of the pictures and of
// the pages change between versions).
void WriteFleetGuide(const fs::path& content, int version) {
    fs::path tree = content / "guides/fleet/tree";
    // The pages are written as version 0 each time. The loop at the end then overwrites pages 0,
    // 10, 20 and so on, so it has to come after this call.
    WriteTree(tree, 160, 0, 0, 0, 0);
    for (int i = 0; i < 40; ++i) {
        // Pictures 0, 10, 20 and 30 follow the version, the others stay the same. Version 1 gives
        // picture 10 the seed 1010 where version 0 used 10, and since i is below 40 no two seeds
        // meet.
        int changedIn = i % 10 == 0 ? version : 0;
        WriteFile(tree / ("images/pic" + std::to_string(i) + ".jpg"),
                  Noise(200 * 1024, static_cast<unsigned>(1000 * changedIn + i)));
    }
    for (int i = 0; i < 160; i += 10) {
        WriteFile(
            tree / ("pages/fi/p" + std::to_string(i) + ".text"),
            R"({"title": "Sivu", "rows": [{"margin": "", "components": [{"component_type": "text", "content": "sivu )" +
                std::to_string(i) + " versio " + std::to_string(version) + " " +
                std::string(3000, 'y') + R"("}]}]})");
    }
}

// ---------------------------------------------------------------- 3. 1,000 devices

void ManyDevices(const Options& options, const fs::path& work, const std::vector<int>& clientCpus) {
    std::printf("\n3. %d devices updating at once through the nginx deployment\n", options.devices);
    if (NginxBinary() == nullptr) {
        std::printf("  skipped: nginx is not installed\n");
        return;
    }
    fs::path content = work / "fleet-content";
    fs::path repo = work / "fleet-repo";
    WriteContentBase(content);
    WriteGuideJson(content / "guides/fleet", {"F1001"});
    WriteFleetGuide(content, 0);
    if (Publish(content, repo, 0).empty()) {
        return;
    }
    Process server = StartRepoServer(options, repo, content / "api-key", true);
    Process nginx = StartDeploy(options, work / "fleet-nginx", repo, {server.port});
    // By default an OpenSSL client context does not verify the server's certificate, so the
    // self-signed one from StartDeploy is accepted. All the device threads share this context.
    SSL_CTX* tls = SSL_CTX_new(TLS_client_method());
    if (server.port == 0 || !WaitForPort(nginx.port, tls)) {
        std::printf("  the deployment did not start: %s\n",
                    ReadText(work / "fleet-nginx/error.log").c_str());
        // Stop skips a process that did not start, so this holds for whichever of the two is
        // missing.
        Stop(nginx);
        Stop(server);
        SSL_CTX_free(tls);
        return;
    }
    // Must be read before the next version is published: it stands for what the devices have
    // installed.
    GuideManifest installed = CurrentManifest(nginx.port, tls, "F1001");
    WriteFleetGuide(content, 1);
    Publish(content, repo, 0);
    // The servers run with --rescan-ms 100, so half a second leaves them time to take up the new
    // state before the offered manifest is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    GuideManifest offered = CurrentManifest(nginx.port, tls, "F1001");
    vireon::ManifestDelta delta = offered.CompareWith(installed);

    for (bool whole : {false, true}) {
        DeviceTally tally;
        auto started = Clock::now();
        std::vector<std::thread> devices;
        // One thread per device, all started without waiting for each other. The time taken
        // includes starting them.
        for (int i = 0; i < options.devices; ++i) {
            devices.emplace_back([&] {
                PinTo(clientCpus);
                if (whole) {
                    DownloadPackage(nginx.port, tls, "F1001", tally, false);
                } else {
                    UpdateDevice(nginx.port, tls, "F1001", installed, tally, false);
                }
            });
        }
        for (std::thread& device : devices) {
            device.join();
        }
        double took = std::chrono::duration<double>(Clock::now() - started).count();
        std::printf(
            "  %s: %.2f s, %.0f MB received, %d done, %d errors, %d digests wrong, device "
            "p50 %.2f s, p99 %.2f s%s%s\n",
            whole ? "the whole package instead  " : "manifest and missing objects", took,
            tally.bytes / 1e6, tally.done.load(), tally.errors.load(), tally.mismatches.load(),
            Percentile(tally.seconds, 0.5), Percentile(tally.seconds, 0.99),
            tally.firstErrors.empty() ? "" : "; first error: ",
            tally.firstErrors.empty() ? "" : tally.firstErrors.front().c_str());
        // Only the update by objects is judged; the round with the whole package is there for
        // comparison.
        if (!whole) {
            std::printf("  each device fetched %zu of %zu files (%.1f of %.1f MB)\n",
                        delta.fetched.size(), offered.files.size(), delta.fetchedBytes / 1e6,
                        offered.TotalBytes() / 1e6);
            std::printf("  goal %d devices updating at once: 0 errors, every digest right: %s\n",
                        options.devices,
                        tally.errors == 0 && tally.mismatches == 0 && tally.done == options.devices
                            ? "met"
                            : "not met");
        }
    }
    SSL_CTX_free(tls);
    Stop(nginx);
    Stop(server);
}

// ---------------------------------------------------------------- 4. faults

void Faults(const Options& options, const fs::path& work, const std::vector<int>& clientCpus) {
    std::printf("\n4. faults under load (nginx in front of two guide servers)\n");
    if (NginxBinary() == nullptr) {
        std::printf("  skipped: nginx is not installed\n");
        return;
    }
    // The repository on a disk of its own, small enough to fill.
    fs::path disk = work / "fault-disk";
    fs::create_directories(disk);
    // Mounting needs privileges. Without them the repository lies in an ordinary directory, and
    // the test with the full disk is skipped.
    bool tmpfs = ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=48m,mode=0755") == 0;
    fs::path content = work / "fault-content";
    fs::path repo = disk / "repo";
    WriteContentBase(content);
    WriteGuideJson(content / "guides/fleet", {"F1001", "F1002"});
    WriteFleetGuide(content, 0);
    if (Publish(content, repo, 0).empty()) {
        if (tmpfs) {
            ::umount2(disk.c_str(), MNT_DETACH);
        }
        return;
    }
    // As root, permissions would not hold; the servers run as nobody then.
    std::optional<uid_t> user;
    if (::geteuid() == 0) {
        user = 65534;
    }
    Process first = StartRepoServer(options, repo, content / "api-key", true, user);
    Process second = StartRepoServer(options, repo, content / "api-key", true, user);
    Process nginx = StartDeploy(options, work / "fault-nginx", repo, {first.port, second.port});
    SSL_CTX* tls = SSL_CTX_new(TLS_client_method());
    if (first.port == 0 || second.port == 0 || !WaitForPort(nginx.port, tls)) {
        std::printf("  the deployment did not start: %s\n",
                    ReadText(work / "fault-nginx/error.log").c_str());
        Stop(nginx);
        Stop(first);
        Stop(second);
        SSL_CTX_free(tls);
        if (tmpfs) {
            ::umount2(disk.c_str(), MNT_DETACH);
        }
        return;
    }
    // The devices compare with a manifest that has no files, so each round asks for the guide anew
    // and the load does not run dry.
    GuideManifest empty;
    DeviceTally tally;
    std::atomic<bool> stop{false};
    std::vector<std::thread> devices;
    for (int i = 0; i < 32; ++i) {
        devices.emplace_back([&, i] {
            PinTo(clientCpus);
            for (int round = 0; !stop; ++round) {
                // Spreads the packages over the devices: device 5 downloads one in rounds 1, 5, 9
                // and so on, and updates by objects in the others. In a given round number, 8 of
                // the 32 devices fetch a package.
                if (round % 4 == i % 4) {
                    DownloadPackage(nginx.port, tls, i % 2 ? "F1001" : "F1002", tally, true);
                } else {
                    UpdateDevice(nginx.port, tls, "F1001", empty, tally, true);
                }
            }
        });
    }
    auto window = std::chrono::duration<double>(options.faultSeconds);
    std::size_t errorsShown = 0;
    // Prints what a fault added, as the difference from counts taken before it. errorsShown
    // remembers how many texts earlier reports have passed, so an old error is not shown as this
    // fault's first.
    auto report = [&](const char* what, int errorsBefore, int refusalsBefore) {
        std::string first;
        {
            // The devices are still running and may add to the vector at this moment.
            std::lock_guard lock(tally.mutex);
            if (tally.firstErrors.size() > errorsShown) {
                first = "; first: " + tally.firstErrors[errorsShown];
                errorsShown = tally.firstErrors.size();
            }
        }
        std::printf("  %-52s %d errors, %d refusals of a damaged object%s\n", what,
                    tally.errors.load() - errorsBefore, tally.refusals.load() - refusalsBefore,
                    first.c_str());
    };
    std::this_thread::sleep_for(window);

    // Copied afresh before each fault, so that errors from the time before are not put down to it.
    // They still count in the total at the end.
    int errors = tally.errors;
    int refusals = tally.refusals;
    Process third = StartRepoServer(options, repo, content / "api-key", true, user);
    std::string agreement = "the third instance did not start";
    if (third.port != 0) {
        // It answers what the others answer.
        Connection direct(third.port, nullptr);
        Connection::Response own;
        direct.Get(Keyed("getManifest/F1001/"), own, false, 1 << 24);
        Connection viaNginx(nginx.port, tls);
        Connection::Response others;
        viaNginx.Get(Keyed("getManifest/F1001/"), others, false, 1 << 24);
        // The status check is needed because two failed requests would have equal, empty bodies.
        agreement = own.body == others.body && own.status == 200
                        ? "same manifest as the others"
                        : "ANOTHER manifest than the others";
    }
    std::this_thread::sleep_for(window);
    report(("a third instance started (" + agreement + "):").c_str(), errors, refusals);

    errors = tally.errors;
    refusals = tally.refusals;
    // SIGKILL gives the server no chance to finish its answers, so nginx has to cope with
    // connections that break off.
    kill(first.pid, SIGKILL);
    waitpid(first.pid, nullptr, 0);
    // The child has been waited for and its pid may be given to another process; with -1 the Stop
    // at the end passes it by.
    first.pid = -1;
    std::this_thread::sleep_for(window);
    report("an instance killed under load:", errors, refusals);

    errors = tally.errors;
    refusals = tally.refusals;
    GuideManifest current = CurrentManifest(nginx.port, tls, "F1001");
    auto picture = std::find_if(current.files.begin(), current.files.end(),
                                [](const ManifestFile& f) { return f.path == "images/pic3.jpg"; });
    // Objects lie in directories named after the first two digits of their digest: one that starts
    // with "ab" is in objects/ab under its full digest.
    fs::path object = repo / "objects" / picture->sha256.substr(0, 2) / picture->sha256;
    // A bit flipped in place, as a failing disk does it, then flipped back.
    auto flip = [&] {
        int fd = ::open(object.c_str(), O_RDWR);
        char byte = 0;
        off_t middle = static_cast<off_t>(fs::file_size(object) / 2);
        if (fd >= 0 && ::pread(fd, &byte, 1, middle) == 1) {
            // XOR with the same bit undoes itself, 0x41 to 0x51 and back to 0x41, so the second
            // call repairs the object.
            byte ^= 0x10;
            ::pwrite(fd, &byte, 1, middle);
        }
        ::close(fd);
    };
    flip();
    std::this_thread::sleep_for(window);
    flip();
    report("an object damaged on disk:", errors, refusals);

    errors = tally.errors;
    refusals = tally.refusals;
    if (tmpfs) {
        std::string state = ReadText(repo / "state.json");
        // 64 MB of random bytes cannot fit on the 48 MB disk, even compressed. The content
        // directory lies outside that disk, so writing the file here works.
        WriteFile(content / "guides/fleet/tree/videos/too-big.mp4", Noise(64 << 20, 9));
        bool refused = Publish(content, repo, 0).empty();
        fs::remove(content / "guides/fleet/tree/videos/too-big.mp4");
        std::this_thread::sleep_for(window);
        // The publish must both fail and leave state.json byte for byte as it was. The load of the
        // window shows whether the servers still answer.
        report((std::string("the disk full during a publish (") +
                (refused && ReadText(repo / "state.json") == state ? "refused, state as it was)"
                                                                   : "NOT refused cleanly)") +
                ":")
                   .c_str(),
               errors, refusals);
    } else {
        std::printf("  the disk full during a publish: skipped (cannot mount a tmpfs here)\n");
    }

    errors = tally.errors;
    refusals = tally.refusals;
    if (user) {
        fs::permissions(repo / "state.json", fs::perms::none);
        // Others keep the right to pass through the directory but not to list it, so a server can
        // still open an object whose name it knows.
        fs::permissions(repo,
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        std::this_thread::sleep_for(window);
        fs::permissions(repo / "state.json", fs::perms::owner_read | fs::perms::owner_write |
                                                 fs::perms::group_read | fs::perms::others_read);
        fs::permissions(repo, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        report("the repository made unreadable (state file, listing):", errors, refusals);
    } else {
        std::printf(
            "  the repository made unreadable: skipped (not run as root, so the servers "
            "cannot run as another user)\n");
    }
    stop = true;
    // After the joins no thread writes to the tally, so the summary reads firstErrors without the
    // lock.
    for (std::thread& device : devices) {
        device.join();
    }
    std::printf(
        "  in all: %d updates and packages complete, %d resumed after a cut, %d errors, %d "
        "refusals, %d digests wrong%s%s\n",
        tally.done.load(), tally.resumed.load(), tally.errors.load(), tally.refusals.load(),
        tally.mismatches.load(), tally.firstErrors.empty() ? "" : "; first error: ",
        tally.firstErrors.empty() ? "" : tally.firstErrors.front().c_str());
    std::printf(
        "  goal no client error beyond a clear refusal of the damaged object, nothing "
        "served whose digest does not match: %s\n",
        tally.errors == 0 && tally.mismatches == 0 ? "met" : "not met");
    SSL_CTX_free(tls);
    Stop(nginx);
    Stop(third);
    Stop(second);
    Stop(first);
    // Comes after the servers have ended, since their logs are open on this disk.
    if (tmpfs) {
        ::umount2(disk.c_str(), MNT_DETACH);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        // Moves i on to the value, so call it once per option.
        auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (name == "--parts") {
            options.parts = value();
        } else if (name == "--server-cpus") {
            options.serverCpus = ParseCpus(value());
        } else if (name == "--guide-mb") {
            options.guideMb = std::max(1, std::stoi(value()));
        } else if (name == "--serials") {
            options.serials = std::max(1, std::stoi(value()));
        } else if (name == "--guides") {
            // At least 100, so that the step of 100 in the second publish stands for one guide or
            // more and guide 1 exists.
            options.guides = std::max(100, std::stoi(value()));
        } else if (name == "--devices") {
            // Each device is a thread with a connection of its own, hence the upper limit.
            options.devices = std::max(1, std::min(5000, std::stoi(value())));
        } else if (name == "--fault-seconds") {
            options.faultSeconds = std::min(30.0, std::stod(value()));
        } else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            return 2;
        }
    }
    if (options.serverCpus.empty()) {
        options.serverCpus = ParseCpus("");
    }
    // Plain sends suppress the signal themselves, but SSL_write does not. Without this a peer that
    // closes the connection would end the benchmark.
    signal(SIGPIPE, SIG_IGN);
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    // A thousand devices need more descriptors than the usual soft limit allows, so it is raised
    // to the hard one. Child processes inherit it, so nginx and the servers have the room too.
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    std::vector<int> clientCpus = ClientCpus(options.serverCpus);
    std::printf("servers on CPUs");
    for (int cpu : options.serverCpus) {
        std::printf(" %d", cpu);
    }
    std::printf(", clients on %zu CPUs\n", clientCpus.size());
    fs::path work = fs::temp_directory_path() / ("vireon-fleet-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    // In the fault tests the servers run as an unprivileged user, who must be able to pass through
    // this directory to the repository.
    fs::permissions(work, fs::perms::all);
    // "--parts 13" runs sections 1 and 3. The order is fixed by the code below, not by the order
    // of the digits.
    auto part = [&](char which) { return options.parts.find(which) != std::string::npos; };
    if (part('1')) {
        ManySerials(options, work, clientCpus);
    }
    if (part('2')) {
        ManyGuides(options, work, clientCpus);
    }
    if (part('3')) {
        ManyDevices(options, work, clientCpus);
    }
    if (part('4')) {
        Faults(options, work, clientCpus);
    }
    fs::remove_all(work);
    return 0;
}
