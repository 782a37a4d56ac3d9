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
//    5,000 small pages) downloaded by the app's HTTP client to a file, with its SHA-256, and by
//    `curl -o` from the same server in the same run, in turns; the best of the runs counts.
//    Goal: ours within 1.15x of curl.
//
// Goal lines say "met" only when the goal is met.
#include <httplib.h>

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench_package_tree.h"
#include "child_process.h"
#include "core/app_services.h"
#include "platform/net/http_client.h"
#include "platform/runtime/frame_pacer.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_thread_queue.h"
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

// Waits for a Pending on this thread, handing over the client's results as the frame loop would.
template <typename T>
T Await(const Pending<T>& pending) {
    while (!pending.Done()) {
        MainThreadQueue::Instance().Drain();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return pending.Value();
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

void Download(const Server& server, const std::string& apiKey, const fsys::path& work, int runs) {
    const std::string url = server.api + "release/" + kSerialLarge + "/" + apiKey;
    const fsys::path cert = work / "cert.pem";
    const fsys::path file = work / "package.zip";
    // The server builds and hashes the package on its first request.
    auto warm =
        ChildProcess::Run({"curl", "-sf", "--cacert", cert.string(), "-o", file.string(), url});
    if (!warm || !warm->Succeeded()) {
        std::printf("download: skipped, curl could not fetch the package\n");
        return;
    }
    const double mb = fsys::file_size(file) / 1048576.0;
    HttpSettings settings;
    settings.caFile = cert.string();
    HttpClient http(settings);
    Samples ours, curl;
    std::string sha;
    for (int run = 0; run < runs; ++run) {
        for (int turn = 0; turn < 2; ++turn) {
            bool oursNow = (run + turn) % 2 == 0;
            fsys::remove(file);
            auto begin = std::chrono::steady_clock::now();
            if (oursNow) {
                FileDownload download = http.DownloadToFile(url, file);
                HttpResponse response = Await(download.result);
                if (!response.error.empty() || response.status != 200) {
                    std::printf("download: ours failed: %s\n", response.error.c_str());
                    return;
                }
                sha = response.fileSha256;
                if (sha != response.announcedSha256) {
                    std::printf("download: ours computed %s, the server announced %s\n",
                                sha.c_str(), response.announcedSha256.c_str());
                    return;
                }
                ours.Add(Ms(std::chrono::steady_clock::now() - begin) / 1000);
            } else {
                auto outcome = ChildProcess::Run(
                    {"curl", "-sf", "--cacert", cert.string(), "-o", file.string(), url});
                if (!outcome || !outcome->Succeeded()) {
                    std::printf("download: curl failed\n");
                    return;
                }
                curl.Add(Ms(std::chrono::steady_clock::now() - begin) / 1000);
            }
        }
    }
    fsys::remove(file);
    std::printf("Download of a %.1f MB package over HTTPS on loopback, best of %d:\n", mb, runs);
    std::printf("  vireon HttpClient (file + SHA-256)  best %6.3f s  median %6.3f s  %7.1f MB/s\n",
                ours.Min(), ours.Median(), mb / ours.Min());
    std::printf("  curl -o                             best %6.3f s  median %6.3f s  %7.1f MB/s\n",
                curl.Min(), curl.Median(), mb / curl.Min());
    double ratio = ours.Min() / curl.Min();
    std::printf("  goal: ours within 1.15x of curl: ours / curl = %.2f: %s\n", ratio,
                ratio <= 1.15 ? "met" : "NOT met");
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
    CLI11_PARSE(cli, argc, argv);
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
    if (sizeMb > 0) {
        auto made = MakeContent(content, sizeMb, smallFiles);
        if (!made) {
            std::fprintf(stderr, "%s\n", made.error().c_str());
            return 1;
        }
    } else {
        fsys::copy(VIREON_SAMPLE_CONTENT, content, fsys::copy_options::recursive);
    }
    auto server = StartServer(content, work->path());
    if (!server) {
        std::fprintf(stderr, "cannot start the guide server: %s\n", server.error().c_str());
        return 1;
    }
    GuideCheck(*server, ReadFile(content / "api-key"), work->path(), runs);
    Handshake(work->path(), runs);
    if (sizeMb > 0)
        Download(*server, ReadFile(content / "api-key"), work->path(), downloadRuns);
    return 0;
}
