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

#include "child_process.h"
#include "core/app_services.h"
#include "platform/net/http_client.h"
#include "platform/runtime/frame_pacer.h"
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
    options.cacheDir = work / "cache";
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

}  // namespace

int main(int argc, char** argv) {
    CLI::App cli{"The guide check's frames against the real guide server over HTTPS"};
    int runs = 10;
    cli.add_option("--runs", runs, "measured runs")
        ->capture_default_str()
        ->check(CLI::Range(1, 1000));
    CLI11_PARSE(cli, argc, argv);

    auto work = ScratchDirectory::Make("vireon-network-bench-");
    if (!work) {
        std::fprintf(stderr, "%s\n", work.error().c_str());
        return 1;
    }
    if (Status s = MakeCertificate(work->path()); !s) {
        std::fprintf(stderr, "%s\n", s.error().c_str());
        return 1;
    }
    const fsys::path content = VIREON_SAMPLE_CONTENT;
    auto server = StartServer(content, work->path());
    if (!server) {
        std::fprintf(stderr, "cannot start the guide server: %s\n", server.error().c_str());
        return 1;
    }
    GuideCheck(*server, ReadFile(content / "api-key"), work->path(), runs);
    Handshake(work->path(), runs);
    return 0;
}
