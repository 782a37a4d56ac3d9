// The cabin sync of one machine with 300 assets of 10 to 200 KB (pictures and videos of 150
// buttons on 30 layouts) from the real guide server over HTTPS on loopback, with a certificate
// made for the run:
//
// - ours: the app headless with its frames paced as in a window (60 a second, a frame at once
//   when a result arrives), from the press of the login button on the cabin login screen to the
//   frame in which "MainMenu" is loaded; the whole sync: layouts request, records into the
//   preferences store, every asset fetched and written whole. Beside it the longest frame of the
//   sync (the UI thread's own work in a frame, without the wait for the next frame).
// - curl: one process fetching the same 300 files one after another (one connection), each to
//   a file.
// Runs alternate between the two; the best run of each counts. Goals: ours within 1.2x of
// curl, and no frame of the sync longer than one frame (16.7 ms).
//
// Goal lines say "met" only when the goal is met.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "child_process.h"
#include "core/app_services.h"
#include "core/static_variables.h"
#include "platform/runtime/frame_pacer.h"
#include "platform/runtime/log.h"
#include "platform/storage/preferences.h"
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
constexpr double kFrameMs = 1000.0 / kFrameRate;
constexpr const char* kSerial = "BENCH300";
constexpr int kLayouts = 30;
constexpr int kButtonsPerLayout = 5;

std::string ReadFile(const fsys::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The machine's layouts and its 300 asset files; returns their names and the bytes in all.
std::vector<std::string> MakeMachine(const fsys::path& content, std::uintmax_t& bytes) {
    std::mt19937 random(300);
    std::uniform_int_distribution<int> size(10 * 1024, 200 * 1024);
    std::vector<std::string> names;
    std::ostringstream json;
    json << "{\"layouts\": [";
    int button = 1000;
    bytes = 0;
    for (int layout = 0; layout < kLayouts; ++layout) {
        json << (layout ? ",\n" : "") << "{\"unique_id\": \"" << 500 + layout
             << "\", \"lang\": \"en\", \"name\": \"Panel " << layout
             << "\", \"shown\": \"true\", \"background\": \"\", \"parent_controller\": \"\","
             << " \"changed\": \"2026-11-30 08:00:00\", \"medias\": [], \"buttons\": [";
        for (int b = 0; b < kButtonsPerLayout; ++b, ++button) {
            std::string image = "bench_" + std::to_string(button) + ".png";
            std::string video = "bench_" + std::to_string(button) + ".mp4";
            for (const std::string& name : {image, video}) {
                std::string data(static_cast<std::size_t>(size(random)), '\0');
                for (char& c : data)
                    c = static_cast<char>(random());
                std::ofstream(content / "cabin" / "files" / name, std::ios::binary) << data;
                bytes += data.size();
                names.push_back(name);
            }
            json << (b ? ", " : "") << "{\"unique_id\": \"" << button
                 << "\", \"name\": \"Button\", \"description\": \"What it does\", \"shown\": "
                    "\"true\", \"lang\": \"en\", \"image\": \""
                 << image << "\", \"video\": \"" << video
                 << "\", \"subtitles\": \"null\", \"width\": 480, \"heigth\": 360, \"x\": "
                 << b * 40 << ", \"y\": 0, \"layoutButton\": \"false\", \"targetLayout\": \"\"}";
        }
        json << "]}";
    }
    json << "]}\n";
    fsys::create_directories(content / "cabin" / kSerial);
    std::ofstream(content / "cabin" / kSerial / "layouts.json") << json.str();
    return names;
}

struct Server {
    std::unique_ptr<GuideServer> server;
    std::string api;
    std::string probe;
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

struct SyncRun {
    double ms = 0;
    double longestFrameMs = 0;
    double busyMs = 0;
    int frames = 0;
    bool complete = false;
};

// One first-time sync on a fresh data directory.
SyncRun OursOnce(const Server& server, const std::string& apiKey, const fsys::path& work,
                 std::size_t assets) {
    vireon::testing::AppHarness app;
    vireon::testing::HarnessNetwork network;
    network.urlBase = server.api;
    network.apiKey = apiKey;
    network.probeUrl = server.probe;
    network.http.caFile = (work / "cert.pem").string();
    app.UseNetwork(network);
    app.Load("CabinLogin");
    app.RunUntil([] { return StaticVariables::languages.has_value(); });
    app.Frames(2);
    if (Element* info = app.Find("infoSection"); info && info->ActiveInHierarchy())
        app.Tap("CloseInfo");
    app.Get("serialInput").Get<InputField>()->SetText(kSerial);

    SyncRun run;
    FramePacer pacer;
    app.Tap("LoginButtonClicked");  // the sync starts in the frame of the release
    auto begin = std::chrono::steady_clock::now();
    while (app.loop().CurrentScreenName() != "MainMenu" && run.frames < 600 * kFrameRate) {
        pacer.Wait(kFrameRate);
        auto frameBegin = std::chrono::steady_clock::now();
        app.Frames(1);
        double frameMs = Ms(std::chrono::steady_clock::now() - frameBegin);
        run.longestFrameMs = std::max(run.longestFrameMs, frameMs);
        run.busyMs += frameMs;
        ++run.frames;
    }
    run.ms = Ms(std::chrono::steady_clock::now() - begin);
    std::size_t stored = 0;
    for (const char* dir : {"Images", "Videos"}) {
        std::error_code ec;
        for (auto it = fsys::directory_iterator(app.dataDir() / dir, ec);
             !ec && it != fsys::directory_iterator(); ++it)
            ++stored;
    }
    run.complete = stored == assets && !StaticVariables::foundProblem;
    return run;
}

double CurlOnce(const Server& server, const fsys::path& work, const std::vector<std::string>& names,
                bool& ok) {
    fsys::path out = work / "curl";
    fsys::remove_all(out);
    fsys::create_directories(out);
    std::vector<std::string> args = {"curl", "-sf", "--cacert", (work / "cert.pem").string()};
    for (std::size_t i = 0; i < names.size(); ++i) {
        args.push_back("-o");
        args.push_back((out / std::to_string(i)).string());
        args.push_back(server.api + "downloadFile/" + names[i]);
    }
    auto begin = std::chrono::steady_clock::now();
    auto outcome = ChildProcess::Run(args);
    double ms = Ms(std::chrono::steady_clock::now() - begin);
    ok = outcome && outcome->Succeeded();
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App cli{"The cabin sync of 300 assets beside curl"};
    int runs = 3;
    cli.add_option("--runs", runs, "runs of each; the best counts")
        ->capture_default_str()
        ->check(CLI::Range(1, 100));
    CLI11_PARSE(cli, argc, argv);
    Log::SetTerminalLevel(LogLevel::Warn);

    auto work = ScratchDirectory::Make("vireon-cabin-sync-bench-");
    if (!work) {
        std::fprintf(stderr, "%s\n", work.error().c_str());
        return 1;
    }
    auto cert = ChildProcess::Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                   "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                   "-keyout", (work->path() / "key.pem").string(), "-out",
                                   (work->path() / "cert.pem").string()});
    if (!cert || !cert->Succeeded()) {
        std::fprintf(stderr, "cannot make a certificate with openssl\n");
        return 1;
    }
    const fsys::path content = work->path() / "content";
    fsys::copy(VIREON_SAMPLE_CONTENT, content, fsys::copy_options::recursive);
    std::uintmax_t bytes = 0;
    std::vector<std::string> names = MakeMachine(content, bytes);
    auto server = StartServer(content, work->path());
    if (!server) {
        std::fprintf(stderr, "cannot start the guide server: %s\n", server.error().c_str());
        return 1;
    }
    const std::string apiKey = ReadFile(content / "api-key");

    Samples ours, curl, longest, busy;
    int frames = 0;
    for (int run = 0; run < runs; ++run) {
        for (int turn = 0; turn < 2; ++turn) {
            if ((run + turn) % 2 == 0) {
                SyncRun r = OursOnce(*server, apiKey, work->path(), names.size());
                if (!r.complete) {
                    std::printf("ours: the sync did not store all %zu assets\n", names.size());
                    return 1;
                }
                ours.Add(r.ms);
                longest.Add(r.longestFrameMs);
                busy.Add(r.busyMs);
                frames = r.frames;
            } else {
                bool ok = false;
                double ms = CurlOnce(*server, work->path(), names, ok);
                if (!ok) {
                    std::printf("curl: failed to fetch the files\n");
                    return 1;
                }
                curl.Add(ms);
            }
        }
    }
    double mb = static_cast<double>(bytes) / 1048576.0;
    std::printf("Cabin sync of %s: %zu assets, %.1f MB, over HTTPS on loopback, best of %d:\n",
                kSerial, names.size(), mb, runs);
    std::printf("  vireon sync (login to main menu)   best %7.1f ms  median %7.1f ms  %d frames\n",
                ours.Min(), ours.Median(), frames);
    std::printf("  of it the UI thread's frames       median %7.1f ms\n", busy.Median());
    std::printf("  curl, one process, one connection  best %7.1f ms  median %7.1f ms\n", curl.Min(),
                curl.Median());
    double ratio = ours.Min() / curl.Min();
    std::printf("  goal: ours within 1.2x of curl: ours / curl = %.2f: %s\n", ratio,
                ratio <= 1.2 ? "met" : "NOT met");
    std::printf(
        "  goal: no frame of the sync longer than one frame (%.1f ms): longest %.2f ms: %s\n",
        kFrameMs, longest.Max(), longest.Max() <= kFrameMs ? "met" : "NOT met");
    return 0;
}
