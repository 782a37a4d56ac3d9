// The app's peak memory over the whole download and installation of a large guide package,
// measured on the real binaries: the guide server serves a copy of the sample content with one
// more guide whose tree is about 500 MB (the sample harvester's pages plus stored media and
// 5,000 small pages), over HTTPS with a certificate made for the run, as scripts/run does. The
// app runs headless with a flow that types the serial, asks for the guide, chooses the
// download and waits for the start page; its peak resident set (wait4's ru_maxrss) is the
// figure. The same app showing only the login page gives the base it starts from.
//
// The server builds and hashes the package on its first request; that is done once before the
// app runs, so the app's run measures its own path only.
//
// Goal: under 64 MB.
#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "bench_package_tree.h"
#include "child_process.h"
#include "scratch_directory.h"

namespace {

using namespace vireon;
using namespace vireon::bench;
namespace fsys = std::filesystem;

constexpr double kGoalMb = 64;
constexpr const char* kSerial = "H8B5000";

std::string ReadFile(const fsys::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Tail(const fsys::path& path, std::size_t bytes = 3000) {
    std::string text = ReadFile(path);
    return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

// The content directory: the sample's languages, statics and guides, and the large guide.
Result<BenchPackageTreeFigures> MakeContent(const fsys::path& content, int sizeMb, int smallFiles) {
    std::error_code ec;
    fsys::copy(VIREON_SAMPLE_CONTENT, content, fsys::copy_options::recursive, ec);
    if (ec)
        return Result<BenchPackageTreeFigures>::Error("cannot copy the sample content: " +
                                                      ec.message());
    const fsys::path guide = content / "guides" / "bench-large";
    fsys::create_directories(guide, ec);
    std::ofstream(guide / "guide.json")
        << "{\"title\": \"Tervak H8 benchmark harvester\", \"serials\": [\"" << kSerial
        << "\"], \"changed\": \"2026-11-30 08:00:00\"}\n";
    BenchPackageTreeOptions options;
    options.totalBytes = static_cast<std::uintmax_t>(sizeMb) << 20;
    options.smallFiles = smallFiles;
    options.baseTree = fsys::path(VIREON_SAMPLE_CONTENT) / "guides" / "harvester-h8" / "tree";
    return BenchPackageTree::Make(guide / "tree", options);
}

// A self-signed certificate for 127.0.0.1, as the local server of scripts/run uses.
Status MakeCertificate(const fsys::path& dir) {
    auto outcome = ChildProcess::Run(
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
         "-keyout", (dir / "key.pem").string(), "-out", (dir / "cert.pem").string()});
    if (!outcome || !outcome->Succeeded())
        return Status::Error("cannot make a certificate with openssl");
    return Status::Ok();
}

struct ServerAddresses {
    std::string api;    // https://127.0.0.1:PORT/api/
    std::string probe;  // http://127.0.0.1:PORT/
};

// Waits for the server's "Serving ..." lines of both listeners.
Result<ServerAddresses> WaitForServer(ChildProcess& server, const fsys::path& out,
                                      const fsys::path& log) {
    static const std::regex kHttps(R"(https://127\.0\.0\.1:[0-9]+/api/)");
    static const std::regex kHttp(R"(http://127\.0\.0\.1:[0-9]+/)");
    for (int i = 0; i < 400; ++i) {
        std::string text = ReadFile(out);
        std::smatch https, http;
        if (std::regex_search(text, https, kHttps) && std::regex_search(text, http, kHttp))
            return ServerAddresses{https.str(), http.str()};
        if (!server.Running())
            return Result<ServerAddresses>::Error("the guide server ended at start:\n" + Tail(log));
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return Result<ServerAddresses>::Error("the guide server did not report its addresses:\n" +
                                          Tail(log));
}

std::string Trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.erase(text.begin());
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App cli{"Peak memory of the app while it downloads and installs a large guide package"};
    int sizeMb = 500;
    int smallFiles = 5000;
    int limitSeconds = 600;
    std::string vireon = VIREON_BINARY;
    std::string server = VIREON_GUIDE_SERVER;
    std::string workParent;
    cli.add_option("--size-mb", sizeMb, "size of the guide's tree in MB")
        ->capture_default_str()
        ->check(CLI::Range(1, 100000));
    cli.add_option("--small-files", smallFiles, "small deflated page files in it")
        ->capture_default_str()
        ->check(CLI::Range(0, 1000000));
    cli.add_option("--limit", limitSeconds, "app-time limit of the flow's waits, in seconds")
        ->capture_default_str();
    cli.add_option("--vireon", vireon, "the app binary")->capture_default_str();
    cli.add_option("--server", server, "the guide server binary")->capture_default_str();
    cli.add_option("--work-dir", workParent, "where the temporary files go (default: TMPDIR)");
    CLI11_PARSE(cli, argc, argv);

    auto work = ScratchDirectory::Make("vireon-install-memory-bench-", workParent);
    if (!work) {
        std::fprintf(stderr, "%s\n", work.error().c_str());
        return 1;
    }
    // The tree, the server's cached package, the app's download and its installed copy.
    const std::uintmax_t needed = std::max<std::uintmax_t>(6ull * sizeMb, 3072ull) << 20;
    auto free = ScratchDirectory::FreeBytes(work->path());
    if (!free || *free < needed) {
        std::printf("install_memory_bench: skipped, %.0f MB free in %s, %.0f MB needed\n",
                    free ? *free / 1048576.0 : 0.0, work->path().c_str(), needed / 1048576.0);
        return 0;
    }

    const fsys::path content = *work / "content";
    auto made = MakeContent(content, sizeMb, smallFiles);
    if (!made) {
        std::fprintf(stderr, "%s\n", made.error().c_str());
        return 1;
    }
    if (Status s = MakeCertificate(work->path()); !s) {
        std::fprintf(stderr, "%s\n", s.error().c_str());
        return 1;
    }
    const std::string apiKey = Trimmed(ReadFile(content / "api-key"));

    ChildOptions serverOptions;
    serverOptions.stdoutPath = (*work / "server.out").string();
    serverOptions.stderrPath = (*work / "server.log").string();
    auto guideServer = ChildProcess::Start(
        {server, "--content", content.string(), "--listen", "127.0.0.1:0", "--listen-https",
         "127.0.0.1:0", "--cert", (*work / "cert.pem").string(), "--key",
         (*work / "key.pem").string(), "--cache-dir", (*work / "cache").string(), "--quiet"},
        serverOptions);
    if (!guideServer) {
        std::fprintf(stderr, "%s\n", guideServer.error().c_str());
        return 1;
    }
    auto addresses = WaitForServer(*guideServer, *work / "server.out", *work / "server.log");
    if (!addresses) {
        std::fprintf(stderr, "%s\n", addresses.error().c_str());
        return 1;
    }

    // The server's first request of the package builds and hashes it.
    double start = MonotonicSeconds();
    auto warm =
        ChildProcess::Run({"curl", "-sf", "--cacert", (*work / "cert.pem").string(), "-o",
                           "/dev/null", addresses->api + "release/" + kSerial + "/" + apiKey});
    if (!warm || !warm->Succeeded()) {
        std::fprintf(stderr, "The server did not send the package (curl: %s); its log:\n%s\n",
                     warm ? warm->Describe().c_str() : warm.error().c_str(),
                     Tail(*work / "server.log").c_str());
        return 1;
    }
    double buildSeconds = MonotonicSeconds() - start;

    const fsys::path settings = *work / "settings.toml";
    std::ofstream(settings) << "server_url = \"" << addresses->api << "\"\napi_key = \"" << apiKey
                            << "\"\nprobe_url = \"" << addresses->probe << "\"\nca_file = \""
                            << (*work / "cert.pem").string() << "\"\n";
    const std::string limit = std::to_string(limitSeconds);
    const fsys::path loginFlow = *work / "login.flow";
    std::ofstream(loginFlow) << "wait-screen LoginPage\nframes 1\n";
    const fsys::path downloadFlow = *work / "download.flow";
    std::ofstream(downloadFlow) << "wait-screen LoginPage\n"
                                << "type serialInput \"" << kSerial << "\"\n"
                                << "tap GetGuideButtonClicked\n"
                                << "wait-visible onlineOfflineSelectionBox " << limit << "\n"
                                << "tap offlineToggle\n"
                                << "tap OpenGuideClicked\n"
                                << "wait-screen GuideStartPage " << limit << "\n"
                                << "expect-file offline/" << kSerial << "/videos/bench_0.mp4\n"
                                << "expect-no-file Downloads/" << kSerial << ".zip\n";

    auto runApp = [&](const fsys::path& flow) -> Result<ChildOutcome> {
        const fsys::path data = *work / "data";
        RemoveTree(data);
        ChildOptions options;
        options.stdoutPath = (*work / "app.out").string();
        options.stderrPath = (*work / "app.log").string();
        auto outcome = ChildProcess::Run(
            {vireon, "--flow", flow.string(), "--data-dir", data.string(), "--settings",
             settings.string(), "--flow-output", (*work / "flow").string(), "--log-level", "warn"},
            options);
        if (outcome && !outcome->Succeeded())
            return Result<ChildOutcome>::Error("the app's flow failed (" + outcome->Describe() +
                                               "):\n" + Tail(*work / "app.log"));
        return outcome;
    };
    auto base = runApp(loginFlow);
    auto download = base ? runApp(downloadFlow) : base;
    if (!download) {
        std::fprintf(stderr, "%s\n", download.error().c_str());
        return 1;
    }
    const double peakMb = download->maxRssKb / 1024.0;
    const double baseMb = base->maxRssKb / 1024.0;
    std::printf(
        "Download and installation of a %.1f MB guide (%ju files) over HTTPS on loopback "
        "(server built the package in %.1f s beforehand):\n",
        made->bytes / 1048576.0, made->files, buildSeconds);
    std::printf("  app peak RSS, login page only         %6.1f MB\n", baseMb);
    std::printf("  app peak RSS, download and install    %6.1f MB  (%+.1f MB; flow took %.1f s)\n",
                peakMb, peakMb - baseMb, download->wallSeconds);
    std::printf("  goal: peak %.1f MB, under %.0f MB: %s\n", peakMb, kGoalMb,
                peakMb < kGoalMb ? "met" : "NOT met");
    return 0;
}
