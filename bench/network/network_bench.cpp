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
//
// Goal lines say "met" only when the goal is met.
#include <httplib.h>

#include <sys/resource.h>
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench_cpus.h"
#include "bench_guide_server.h"
#include "child_process.h"
#include "core/app_services.h"
#include "platform/net/http_client.h"
#include "platform/runtime/frame_pacer.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_thread_queue.h"
#include "platform/runtime/parallel.h"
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

Result<Server> StartServer(const fsys::path& content, const fsys::path& work) {
    GuideServerOptions options;
    options.contentDir = content;
    options.repoDir = work / "repository";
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
    cli.add_option("--download-runs", downloadRuns, "downloads by each; the best counts")
        ->capture_default_str()
        ->check(CLI::Range(1, 100));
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
    return 0;
}
