// The app's network paths against the real guide server over HTTPS on loopback, with a
// certificate made for the run (as scripts/run serves the sample content):
//
// 1. The guide check: the app headless, its frames paced at 60 a second as in a window, types
//    a serial and presses the guide button; counted are the frames and the milliseconds from
//    the press to the frame in which the selection box shows both sizes. Beside it the same
//    requests (probe, scope, two sizes) made one after another straight on the HTTP client:
//    the network time. Goal: the check within its network time plus one frame.
//
// 2. The TLS handshake: requests to a server that closes every connection after one answer, so
//    each one makes a new connection, and the first request of a new client beside them.
// 3. A large guide package (the sample harvester's pages plus about 500 MB of stored media and
//    5,000 small pages) downloaded over HTTP and over HTTPS by the app's HTTP client to a file,
//    with its SHA-256, and by `curl -o` from the same server in the same run, in turns; the
//    best of the runs counts, with the CPU time it took. The server runs as a process of its
//    own on the other CPUs; the downloads run on two cores (--cpus, or the first two the
//    process may use) and then on all of the process's CPUs. Goal: ours within 1.10x of curl
//    over HTTP and 1.05x over HTTPS.
//
// Waiting for an answer is the app's own: frames paced at 60 a second, a result waking the
// next one at once (FramePacer), the hand-over drained each frame.
// 4. An update of that guide in which 1 % of its files changed (every hundredth file, in the
//    order of their paths, one byte longer), taken by the app headless with its frames paced
//    at 60 a second: the guide installed first (a first install takes the package, as every
//    update did before the manifests), then the update, from the press on the download to the
//    guide's start page. The guide is served by a server in this process (it publishes each
//    change at once); the device's traffic goes through a relay that counts the bytes it
//    receives (TLS included). Beside it `curl` fetches just the changed objects over one
//    connection. Goals: bytes received at most 1.05x the changed files' bytes plus the
//    manifest; time at most 1.2x curl's.
//
// Goal lines say "met" only when the goal is met.
#include <httplib.h>

#include <sys/resource.h>
#include <CLI/CLI.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_cpus.h"
#include "bench_guide_server.h"
#include "bench_package_tree.h"
#include "child_process.h"
#include "core/app_services.h"
#include "core/model/guide_manifest.h"
#include "platform/net/http_client.h"
#include "platform/runtime/frame_pacer.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_thread_queue.h"
#include "platform/runtime/parallel.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/widgets.h"
#include "samples.h"
#include "scratch_directory.h"
#include "server/guide_server.h"
#include "support/app_harness.h"

namespace {

using namespace vireon;
using namespace vireon::bench;
namespace fsys = std::filesystem;

constexpr int kFrameRate = 60;
constexpr double kFrameSeconds = 1.0 / kFrameRate;
constexpr const char* kSerial = "H8A1001";
constexpr const char* kSerialLarge = "H8B5000";

std::string ReadFile(const fsys::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

Status MakeCertificate(const fsys::path& dir) {
    auto outcome = ChildProcess::Run(
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
         "-keyout", (dir / "key.pem").string(), "-out", (dir / "cert.pem").string()});
    if (!outcome || !outcome->Succeeded())
        return Status::Error("cannot make a certificate with openssl");
    return Status::Ok();
}

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Waits for a Pending on this thread as a window's frame loop does: a frame at 60 a second, or
// at once when a result is posted, each handing over what the workers posted.
template <typename T>
T Await(const Pending<T>& pending) {
    FramePacer pacer;
    while (!pending.Done()) {
        pacer.Wait(kFrameRate);
        MainThreadQueue::Instance().Drain();
    }
    return pending.Value();
}

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Server {
    std::unique_ptr<GuideServer> server;
    std::string api;    // https://127.0.0.1:PORT/api/
    std::string probe;  // http://127.0.0.1:PORT/
};

// A guide server in this process, publishing `content` into a repository of its own in work.
Result<Server> StartServer(const fsys::path& content, const fsys::path& work,
                           const std::string& repository = "repository") {
    GuideServerOptions options;
    options.contentDir = content;
    options.repoDir = work / repository;
    options.certFile = work / "cert.pem";
    options.keyFile = work / "key.pem";
    options.http.push_back({"127.0.0.1", 0});
    options.https.push_back({"127.0.0.1", 0});
    options.logRequests = false;
    auto started = GuideServer::Start(options);
    if (!started)
        return Result<Server>::Error(started.error());
    Server s;
    s.server = std::move(*started);
    for (const std::string& url : s.server->BaseUrls()) {
        if (url.rfind("https://", 0) == 0)
            s.api = url;
        else
            s.probe = url.substr(0, url.size() - 4);
    }
    return s;
}

void GuideCheck(const Server& server, const std::string& apiKey, const fsys::path& work, int runs) {
    vireon::testing::AppHarness app;
    vireon::testing::HarnessNetwork network;
    network.urlBase = server.api;
    network.apiKey = apiKey;
    network.probeUrl = server.probe;
    network.http.caFile = (work / "cert.pem").string();
    app.UseNetwork(network);
    app.Load("LoginPage");
    app.Frames(1);

    // The network time: the check's requests one after another, nothing else in between.
    HttpClient& http = *app.http();
    const std::string key = "/" + apiKey;
    Samples networkMs, checkMs, checkFrames;
    for (int run = 0; run < runs + 1; ++run) {
        auto begin = std::chrono::steady_clock::now();
        Await(http.CheckConnection(server.probe));
        Await(http.WebRequest(server.api + "compareSerialScope/" + kSerial + "/" + key));
        Await(http.WebRequest(server.api + "getGuideSize/" + kSerial + "/offline/null" + key));
        Await(http.WebRequest(server.api + "getGuideSize/" + kSerial + "/online/null" + key));
        if (run > 0)  // the first one warms the connections up
            networkMs.Add(Ms(std::chrono::steady_clock::now() - begin));
    }

    auto shown = [&] {
        Element* box = app.Find("onlineOfflineSelectionBox");
        Element* offline = app.Find("offlineToggleText");
        Element* online = app.Find("onlineToggleText");
        return box && box->ActiveInHierarchy() && offline && online &&
               !offline->Get<Text>()->text.empty() && !online->Get<Text>()->text.empty();
    };
    auto reset = [&] {
        app.Get("onlineOfflineSelectionBox").SetActive(false);
        app.Get("offlineToggleText").Get<Text>()->text.clear();
        app.Get("onlineToggleText").Get<Text>()->text.clear();
    };
    for (int run = 0; run < runs + 1; ++run) {
        reset();
        app.Get("serialInput").Get<InputField>()->SetText(kSerial);
        app.Tap("GetGuideButtonClicked");  // pressed in the frame of the release
        // Paced as the window paces its frames (SdlBackend::WaitForNextFrame).
        FramePacer pacer;
        pacer.Wait(kFrameRate);
        auto begin = std::chrono::steady_clock::now();
        int frames = 0;
        while (!shown() && frames < 600) {
            pacer.Wait(kFrameRate);
            app.Frames(1);
            ++frames;
        }
        if (run > 0) {
            checkMs.Add(Ms(std::chrono::steady_clock::now() - begin));
            checkFrames.Add(frames);
        }
    }
    double frameMs = kFrameSeconds * 1000;
    std::printf(
        "Guide check of %s, frames paced as in a window (60/s, at once for a result), %d runs "
        "after one warm-up:\n",
        kSerial, runs);
    std::printf("  network time (4 requests in a row)  median %6.1f ms  min %6.1f ms\n",
                networkMs.Median(), networkMs.Min());
    std::printf(
        "  guide check                         median %6.1f ms  min %6.1f ms  "
        "frames median %.0f (min %.0f, max %.0f)\n",
        checkMs.Median(), checkMs.Min(), checkFrames.Median(), checkFrames.Min(),
        checkFrames.Max());
    bool met = checkMs.Median() <= networkMs.Median() + frameMs;
    std::printf("  goal: the check within its network time plus one frame (%.1f ms): %s\n",
                networkMs.Median() + frameMs, met ? "met" : "NOT met");
}

void Handshake(const fsys::path& work, int runs) {
    httplib::SSLServer server((work / "cert.pem").c_str(), (work / "key.pem").c_str());
    server.set_keep_alive_max_count(1);  // every request on a new connection
    server.Get("/ok", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok", "text/plain");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/ok";
    HttpSettings settings;
    settings.caFile = (work / "cert.pem").string();

    Samples firstMs, newConnectionMs;
    for (int run = 0; run < runs; ++run) {
        HttpClient http(settings);
        auto begin = std::chrono::steady_clock::now();
        HttpResponse first = Await(http.WebRequest(url));
        firstMs.Add(Ms(std::chrono::steady_clock::now() - begin));
        for (int i = 0; i < 5; ++i) {
            begin = std::chrono::steady_clock::now();
            HttpResponse next = Await(http.WebRequest(url));
            newConnectionMs.Add(Ms(std::chrono::steady_clock::now() - begin));
            if (!next.error.empty() || next.status != 200) {
                std::printf("  handshake: the request failed: %s\n", next.error.c_str());
                break;
            }
        }
        if (!first.error.empty())
            std::printf("  handshake: the first request failed: %s\n", first.error.c_str());
    }
    server.stop();
    thread.join();
    std::printf("TLS handshake, a new connection per request, %d clients of 6 requests:\n", runs);
    std::printf("  first request of a client         median %6.2f ms  min %6.2f ms\n",
                firstMs.Median(), firstMs.Min());
    std::printf("  later requests, new connections   median %6.2f ms  min %6.2f ms\n",
                newConnectionMs.Median(), newConnectionMs.Min());
}

// One way to download the package, best of the runs: wall and CPU seconds.
struct DownloadFigures {
    Samples wall, cpu;
    double BestWall() const { return wall.Min(); }
};

// The package over one scheme, ours and curl's in turns, on the CPUs the caller runs on. False
// when a download failed (said why).
bool DownloadInTurns(HttpClient& http, const BenchGuideServer& server, bool https,
                     const fsys::path& file, int runs, DownloadFigures& ours,
                     DownloadFigures& curl) {
    const std::string url = server.PackageUrl(https);
    for (int run = 0; run < runs; ++run) {
        for (int turn = 0; turn < 2; ++turn) {
            fsys::remove(file);
            if ((run + turn) % 2 == 0) {
                const double cpu = ProcessCpuSeconds();
                const auto begin = std::chrono::steady_clock::now();
                FileDownload download = http.DownloadToFile(url, file);
                HttpResponse response = Await(download.result);
                const double seconds = Ms(std::chrono::steady_clock::now() - begin) / 1000;
                if (!response.error.empty() || response.status != 200) {
                    std::printf("  download: ours failed: %s\n", response.error.c_str());
                    return false;
                }
                if (response.fileSha256 != response.announcedSha256) {
                    std::printf("  download: ours computed %s, the server announced %s\n",
                                response.fileSha256.c_str(), response.announcedSha256.c_str());
                    return false;
                }
                ours.wall.Add(seconds);
                ours.cpu.Add(ProcessCpuSeconds() - cpu);
            } else {
                std::vector<std::string> command = {"curl", "-sf", "-o", file.string(), url};
                if (https) {
                    command.insert(command.begin() + 2,
                                   {"--cacert", server.certificate().string()});
                }
                auto outcome = ChildProcess::Run(command);
                if (!outcome || !outcome->Succeeded()) {
                    std::printf("  download: curl failed\n");
                    return false;
                }
                curl.wall.Add(outcome->wallSeconds);
                curl.cpu.Add(outcome->cpuSeconds);
            }
        }
    }
    fsys::remove(file);
    return true;
}

void Download(const BenchGuideServer& server, const fsys::path& work,
              const std::vector<int>& twoCores, int runs) {
    const double mb = server.packageBytes() / 1048576.0;
    std::printf(
        "Download of a %.1f MB package (%ju files) on loopback, to a file with its SHA-256, the "
        "server on other CPUs; best of %d, in turns with curl:\n",
        mb, server.tree().files, runs);
    const std::vector<int> saved = ProcessCpuList();
    struct Row {
        const char* name;
        std::vector<int> cpus;
    };
    const Row rows[] = {{"two cores", twoCores}, {"all cores", saved}};
    for (const Row& row : rows) {
        PinTo(row.cpus);
        HttpSettings settings;
        settings.caFile = server.certificate().string();
        HttpClient http(settings);  // its worker, and the threads that one starts, on row.cpus
        for (bool https : {false, true}) {
            DownloadFigures ours, curl;
            if (!DownloadInTurns(http, server, https, work / "package.zip", runs, ours, curl))
                continue;
            const double ratio = ours.BestWall() / curl.BestWall();
            const double goal = https ? 1.05 : 1.10;
            std::printf(
                "  %-5s %s (CPUs %s): vireon best %.3f s (median %.3f s, CPU %.2f s, %.0f MB/s); "
                "curl best %.3f s (median %.3f s, CPU %.2f s)\n",
                https ? "HTTPS" : "HTTP", row.name, CpuListText(row.cpus).c_str(), ours.BestWall(),
                ours.wall.Median(), ours.cpu.Min(), mb / ours.BestWall(), curl.BestWall(),
                curl.wall.Median(), curl.cpu.Min());
            std::printf("  goal: download over %s on %s within %.2fx curl: %.2f: %s\n",
                        https ? "HTTPS" : "HTTP", row.name, goal, ratio,
                        ratio <= goal ? "met" : "NOT met");
        }
    }
    PinTo(saved);
}

// The sample content and one more guide, kSerialLarge, about sizeMb large.
Result<BenchPackageTreeFigures> MakeContent(const fsys::path& content, int sizeMb, int smallFiles) {
    std::error_code ec;
    fsys::copy(VIREON_SAMPLE_CONTENT, content, fsys::copy_options::recursive, ec);
    if (ec)
        return Result<BenchPackageTreeFigures>::Error("cannot copy the sample content: " +
                                                      ec.message());
    const fsys::path guide = content / "guides" / "bench-large";
    fsys::create_directories(guide, ec);
    std::ofstream(guide / "guide.json")
        << "{\"title\": \"Tervak H8 benchmark harvester\", \"serials\": [\"" << kSerialLarge
        << "\"], \"changed\": \"2026-11-30 08:00:00\"}\n";
    BenchPackageTreeOptions options;
    options.totalBytes = static_cast<std::uintmax_t>(sizeMb) << 20;
    options.smallFiles = smallFiles;
    options.baseTree = fsys::path(VIREON_SAMPLE_CONTENT) / "guides" / "harvester-h8" / "tree";
    return BenchPackageTree::Make(guide / "tree", options);
}

// A TCP relay on loopback in front of the guide server's HTTPS port that counts the bytes going
// to the client: what the device receives, TLS records and all.
class CountingRelay {
public:
    explicit CountingRelay(int targetPort) : target_(targetPort) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listener_, 16) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        accepting_ = std::thread([this] { Accept(); });
    }
    ~CountingRelay() {
        stop_ = true;
        if (accepting_.joinable())
            accepting_.join();
        std::lock_guard lock(mutex_);
        for (std::thread& pump : pumps_)
            pump.join();
        close(listener_);
    }
    int port() const { return port_; }
    std::uint64_t received() const { return received_; }
    void Reset() { received_ = 0; }

private:
    void Accept() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (poll(&waiting, 1, 50) <= 0)
                continue;
            int client = accept(listener_, nullptr, nullptr);
            if (client < 0)
                continue;
            int server = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(target_));
            if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                close(client);
                close(server);
                continue;
            }
            // Without it Nagle's rule holds small answers back for the peer's delayed ACK.
            int on = 1;
            setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::lock_guard lock(mutex_);
            pumps_.emplace_back([this, client, server] { Pump(client, server); });
        }
    }
    void Pump(int client, int server) {
        std::vector<char> buffer(256 * 1024);
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        bool open = true;
        while (open && !stop_) {
            if (poll(ends, 2, 50) <= 0)
                continue;
            for (int i = 0; i < 2 && open; ++i) {
                if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                ssize_t n = read(ends[i].fd, buffer.data(), buffer.size());
                if (n <= 0) {
                    open = false;
                    break;
                }
                int to = i == 0 ? server : client;
                for (ssize_t sent = 0; sent < n;) {
                    ssize_t w = write(to, buffer.data() + sent, static_cast<std::size_t>(n - sent));
                    if (w <= 0) {
                        open = false;
                        break;
                    }
                    sent += w;
                }
                if (i == 1)
                    received_ += static_cast<std::uint64_t>(n);
            }
        }
        close(client);
        close(server);
    }

    int target_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> received_{0};
    std::thread accepting_;
    std::mutex mutex_;
    std::vector<std::thread> pumps_;
};

// "https://127.0.0.1:PORT/api/" -> PORT.
int PortOf(const std::string& url) {
    std::size_t colon = url.rfind(':');
    return std::atoi(url.c_str() + colon + 1);
}

// Makes every hundredth file of the tree, in the order of their paths, one byte longer (a
// trailing line break keeps a page's JSON valid); returns their paths below the tree.
std::vector<std::string> ChangeOnePercent(const fsys::path& tree) {
    std::vector<std::string> paths;
    for (const auto& entry : fsys::recursive_directory_iterator(tree)) {
        if (entry.is_regular_file())
            paths.push_back(fsys::relative(entry.path(), tree).generic_string());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> changed;
    for (std::size_t i = 50; i < paths.size(); i += 100) {
        std::ofstream(tree / paths[i], std::ios::app | std::ios::binary) << '\n';
        changed.push_back(paths[i]);
    }
    return changed;
}

struct UpdateFigures {
    // From the press to the frame whose progress reads "100 %", and to the start page.
    double fetchSeconds = 0;
    double seconds = 0;
    std::uint64_t received = 0;
    bool ok = false;
};

// The app takes the large guide: the serial typed, the guide button, the download box's
// offline choice and the download, frames paced as in a window; timed from the press on the
// download to the guide's start page.
UpdateFigures TakeGuide(vireon::testing::AppHarness& app, CountingRelay& relay) {
    UpdateFigures figures;
    FramePacer pacer;
    auto runUntil = [&](const std::function<bool()>& done, double limitSeconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            pacer.Wait(kFrameRate);
            app.Frames(1);
        }
        return true;
    };
    app.Load("LoginPage");
    app.Frames(1);
    relay.Reset();
    app.Get("serialInput").Get<InputField>()->SetText(kSerialLarge);
    app.Tap("GetGuideButtonClicked");
    auto arrived = [&](const char* name) {
        Element* e = app.Find(name);
        return e && !e->Get<Text>()->text.empty() &&
               e->Get<Text>()->text.find("…") == std::string::npos;
    };
    if (!runUntil(
            [&] {
                Element* box = app.Find("onlineOfflineSelectionBox");
                return box && box->ActiveInHierarchy() && arrived("offlineToggleText") &&
                       arrived("onlineToggleText");
            },
            60)) {
        std::printf("  update: the download box did not come\n");
        return figures;
    }
    if (!app.Get("offlineToggle").Get<Toggle>()->isOn())
        app.Tap("offlineToggle");
    app.Tap("OpenGuideClicked");  // pressed in the frame of the release
    auto begin = std::chrono::steady_clock::now();
    auto fetched = [&] {
        Element* label = app.Find("downloadProgressText");
        if (figures.fetchSeconds == 0 && label && label->Get<Text>()->text.rfind("100 %", 0) == 0)
            figures.fetchSeconds = Ms(std::chrono::steady_clock::now() - begin) / 1000;
        return app.loop().CurrentScreenName() == "GuideStartPage";
    };
    if (!runUntil(fetched, 600)) {
        std::printf("  update: the guide did not open\n");
        return figures;
    }
    figures.seconds = Ms(std::chrono::steady_clock::now() - begin) / 1000;
    figures.received = relay.received();
    figures.ok = true;
    return figures;
}

void Update(const Server& server, const std::string& apiKey, const fsys::path& work,
            const fsys::path& content, int runs, bool tls) {
    const std::string direct = tls ? server.api : server.probe + "api/";
    CountingRelay relay(PortOf(direct.substr(0, direct.size() - 5)));
    if (relay.port() == 0) {
        std::printf("update: skipped, no relay\n");
        return;
    }
    const std::string api = std::string(tls ? "https" : "http") +
                            "://127.0.0.1:" + std::to_string(relay.port()) + "/api/";
    const fsys::path cert = work / "cert.pem";
    vireon::testing::AppHarness app;
    vireon::testing::HarnessNetwork network;
    network.urlBase = api;
    network.apiKey = apiKey;
    network.probeUrl = server.probe;
    network.http.caFile = cert.string();
    app.UseNetwork(network);

    UpdateFigures package = TakeGuide(app, relay);
    if (!package.ok)
        return;
    const fsys::path tree = content / "guides" / "bench-large" / "tree";
    Samples oursSeconds, oursFetchSeconds, curlSeconds, curlSetUpSeconds;
    std::uint64_t received = 0, changedBytes = 0, manifestBytes = 0;
    std::size_t changedFiles = 0, files = 0;
    for (int run = 0; run < runs; ++run) {
        std::vector<std::string> changed = ChangeOnePercent(tree);
        if (auto published = server.server->PublishNow(); !published) {
            std::printf("update: the change did not publish: %s\n", published.error().c_str());
            return;
        }
        // The manifest the device will be offered, for the changed objects' digests and sizes.
        const fsys::path offerFile = work / "offer.json";
        auto fetched =
            ChildProcess::Run({"curl", "-sf", "--cacert", cert.string(), "-o", offerFile.string(),
                               direct + "getManifest/" + kSerialLarge + "/" + apiKey});
        auto offer = ManifestOffer::FromJson(ReadFile(offerFile));
        if (!fetched || !fetched->Succeeded() || !offer) {
            std::printf("update: no manifest offered\n");
            return;
        }
        manifestBytes = fsys::file_size(offerFile);
        files = offer->manifest.files.size();
        std::ofstream config(work / "objects.curl");
        changedBytes = 0;
        const fsys::path objects = work / "objects";
        fsys::remove_all(objects);
        fsys::create_directories(objects);
        for (const ManifestFile& file : offer->manifest.files) {
            if (!std::binary_search(changed.begin(), changed.end(), file.path))
                continue;
            changedBytes += file.size;
            config << "url = \"" << direct << "object/" << file.sha256 << "/" << apiKey
                   << "\"\noutput = \"" << (objects / file.sha256).string() << "\"\n";
        }
        config.close();
        changedFiles = changed.size();

        // curl first, so that both find the server's caches as warm.
        auto begin = std::chrono::steady_clock::now();
        auto outcome = ChildProcess::Run(
            {"curl", "-sf", "--cacert", cert.string(), "-K", (work / "objects.curl").string()});
        if (!outcome || !outcome->Succeeded()) {
            std::printf("update: curl could not fetch the objects\n");
            return;
        }
        curlSeconds.Add(Ms(std::chrono::steady_clock::now() - begin) / 1000);
        // What of it is curl's start and its connection: one request for the server's root. The
        // app's update goes over the connection its guide check opened.
        begin = std::chrono::steady_clock::now();
        auto root = ChildProcess::Run({"curl", "-sf", "--cacert", cert.string(), "-o", "/dev/null",
                                       direct.substr(0, direct.size() - 4)});
        if (root && root->Succeeded())
            curlSetUpSeconds.Add(Ms(std::chrono::steady_clock::now() - begin) / 1000);

        UpdateFigures update = TakeGuide(app, relay);
        if (!update.ok)
            return;
        oursSeconds.Add(update.seconds);
        oursFetchSeconds.Add(update.fetchSeconds);
        received = std::max(received, update.received);
    }
    std::printf(
        "Update over %s of the %zu-file guide with %zu files changed (%.2f MB; manifest %.2f MB), "
        "%d runs:\n",
        tls ? "HTTPS" : "HTTP", files, changedFiles, changedBytes / 1048576.0,
        manifestBytes / 1048576.0, runs);
    std::printf("  the package today (first install)   opened  %7.3f s  %9.2f MB received\n",
                package.seconds, package.received / 1048576.0);
    std::printf(
        "  the update, changed objects only    fetched %7.3f s  opened %7.3f s  %9.2f MB "
        "received (medians; bytes: the most of the runs)\n",
        oursFetchSeconds.Median(), oursSeconds.Median(), received / 1048576.0);
    std::printf(
        "  curl, just the changed objects      fetched %7.3f s (median); of it one request "
        "on a new connection %.3f s\n",
        curlSeconds.Median(), curlSetUpSeconds.Median());
    double bytesRatio =
        static_cast<double>(received) / static_cast<double>(changedBytes + manifestBytes);
    std::printf("  goal: received at most 1.05x the changed bytes plus the manifest: %.3fx: %s\n",
                bytesRatio, bytesRatio <= 1.05 ? "met" : "NOT met");
    // The goal is on the transfer; the rest of the update (the new tree built beside the old
    // one, the swap, the guide opened) is shown beside it.
    double timeRatio = oursFetchSeconds.Median() / curlSeconds.Median();
    std::printf("  goal: fetched in at most 1.2x curl's time (medians): %.2fx: %s\n", timeRatio,
                timeRatio <= 1.2 ? "met" : "NOT met");
    if (curlSeconds.Median() > curlSetUpSeconds.Median()) {
        std::printf("  (against curl's time without its start and connection: %.2fx)\n",
                    oursFetchSeconds.Median() / (curlSeconds.Median() - curlSetUpSeconds.Median()));
    }
    std::printf("  (the whole update to the start page: %.2fx curl's time, %.2fx the package's)\n",
                oursSeconds.Median() / curlSeconds.Median(),
                oursSeconds.Median() / package.seconds);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App cli{"The guide check's frames against the real guide server over HTTPS"};
    int runs = 10;
    int sizeMb = 500;
    int smallFiles = 5000;
    int downloadRuns = 3;
    cli.add_option("--runs", runs, "measured guide checks and handshakes")
        ->capture_default_str()
        ->check(CLI::Range(1, 1000));
    cli.add_option("--size-mb", sizeMb, "size of the large guide's tree in MB (0: no download)")
        ->capture_default_str()
        ->check(CLI::Range(0, 100000));
    cli.add_option("--small-files", smallFiles, "small page files in it")
        ->capture_default_str()
        ->check(CLI::Range(0, 1000000));
    cli.add_option("--download-runs", downloadRuns, "downloads by each; the best counts (0: none)")
        ->capture_default_str()
        ->check(CLI::Range(1, 100));
    int updateRuns = 3;
    bool updateOverHttp = false;
    cli.add_flag("--update-http", updateOverHttp, "the update over plain HTTP instead of HTTPS");
    cli.add_option("--update-runs", updateRuns, "updates of the large guide (0: none)")
        ->capture_default_str()
        ->check(CLI::Range(0, 100));
    std::string serverBinary = VIREON_GUIDE_SERVER;
    cli.add_option("--server", serverBinary, "the guide server binary of the large download")
        ->capture_default_str();
    std::string cpus;
    cli.add_option("--cpus", cpus,
                   "the two CPUs of the two-core downloads (default: the first two the process "
                   "may use)");
    CLI11_PARSE(cli, argc, argv);
    auto twoCores = CpusFromOption(cpus, 2);
    if (!twoCores) {
        std::fprintf(stderr, "%s\n", twoCores.error().c_str());
        return 2;
    }
    Log::SetTerminalLevel(LogLevel::Warn);  // the app's own lines would bury the figures

    auto work = ScratchDirectory::Make("vireon-network-bench-");
    if (!work) {
        std::fprintf(stderr, "%s\n", work.error().c_str());
        return 1;
    }
    if (Status s = MakeCertificate(work->path()); !s) {
        std::fprintf(stderr, "%s\n", s.error().c_str());
        return 1;
    }
    const fsys::path content = *work / "content";
    fsys::copy(VIREON_SAMPLE_CONTENT, content, fsys::copy_options::recursive);
    auto server = StartServer(content, work->path());
    if (!server) {
        std::fprintf(stderr, "cannot start the guide server: %s\n", server.error().c_str());
        return 1;
    }
    GuideCheck(*server, ReadFile(content / "api-key"), work->path(), runs);
    Handshake(work->path(), runs);
    if (sizeMb > 0) {
        // The large guide from a server process of its own, on the CPUs the downloads leave.
        const fsys::path large = *work / "large";
        fsys::create_directories(large);
        BenchGuideServerOptions options;
        options.work = large;
        options.serverBinary = serverBinary;
        options.sampleContent = VIREON_SAMPLE_CONTENT;
        options.serial = kSerialLarge;
        options.sizeMb = sizeMb;
        options.smallFiles = smallFiles;
        options.cpus = OtherProcessCpus(*twoCores);
        auto largeServer = BenchGuideServer::Start(options);
        if (!largeServer) {
            std::fprintf(stderr, "%s\n", largeServer.error().c_str());
            return 1;
        }
        Download(*largeServer, large, *twoCores, downloadRuns);
    }
    if (sizeMb > 0 && updateRuns > 0) {
        // The update's guide beside the sample content, from a server in this process.
        const fsys::path updateContent = *work / "update-content";
        if (auto made = MakeContent(updateContent, sizeMb, smallFiles); !made) {
            std::fprintf(stderr, "%s\n", made.error().c_str());
            return 1;
        }
        auto updateServer = StartServer(updateContent, work->path(), "update-repository");
        if (!updateServer) {
            std::fprintf(stderr, "cannot start the guide server: %s\n",
                         updateServer.error().c_str());
            return 1;
        }
        Update(*updateServer, ReadFile(updateContent / "api-key"), work->path(), updateContent,
               updateRuns, !updateOverHttp);
    }
    return 0;
}
