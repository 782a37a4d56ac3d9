// The user's main path on the real binaries: serial -> start page of a large guide. The guide
// server (a process of its own on the CPUs the app leaves) serves a copy of the sample content
// with one more guide whose tree is about 500 MB (the sample harvester's pages plus stored
// media and 5,000 small pages) over HTTPS with a certificate made for the run, as scripts/run
// does. The app runs headless with a flow that types the serial, asks for the guide, chooses
// the download and waits for the start page of the installed guide. Beside it, in the same
// run and in turns, the peer does the same work with the standard tools: `curl -o` of the
// package and `bsdtar -xf` of it.
//
//   journey  wall seconds of the app's run (start-up, guide check, download, installation, the
//            start page) against curl + bsdtar: goal within 1.05x; also the CPU seconds of each
//   memory   the app's peak resident memory over the run (wait4's ru_maxrss): goal under 64 MB;
//            the same app showing only the login page gives the base it starts from
// Each on two cores (--cpus, or the first two the process may use) and on all of the process's
// CPUs, and on two cores in a window too (--window): there frames run in real time and are
// drawn while the download and the installation run, and the flow does not wait for the
// search index the start page begins to build. The server built and hashed the package before the
// first run, so each run measures the client's path only.
#include <sys/resource.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_cpus.h"
#include "bench_guide_server.h"
#include "child_process.h"
#include "platform/runtime/parallel.h"
#include "samples.h"
#include "scratch_directory.h"

namespace {

using namespace vireon;
using namespace vireon::bench;
namespace fsys = std::filesystem;

constexpr double kMemoryGoalMb = 64;
constexpr double kJourneyGoal = 1.05;
constexpr const char* kSerial = "H8B5000";

std::string Tail(const fsys::path& path, std::size_t bytes = 3000) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    return s.size() > bytes ? s.substr(s.size() - bytes) : s;
}

struct Figures {
    Samples wall, cpu, peakMb;
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App cli{"serial -> start page of a large guide, the app against curl + bsdtar"};
    int sizeMb = 500;
    int smallFiles = 5000;
    int runs = 3;
    int limitSeconds = 600;
    std::string vireon = VIREON_BINARY;
    std::string server = VIREON_GUIDE_SERVER;
    std::string workParent;
    std::string cpus;
    bool allCores = true;
    bool window = true;
    cli.add_option("--size-mb", sizeMb, "size of the guide's tree in MB")
        ->capture_default_str()
        ->check(CLI::Range(1, 100000));
    cli.add_option("--small-files", smallFiles, "small deflated page files in it")
        ->capture_default_str()
        ->check(CLI::Range(0, 1000000));
    cli.add_option("--runs", runs, "runs of each, in turns; the best counts")
        ->capture_default_str()
        ->check(CLI::Range(1, 100));
    cli.add_option("--limit", limitSeconds, "app-time limit of the flow's waits, in seconds")
        ->capture_default_str();
    cli.add_option("--cpus", cpus, "the two CPUs of the two-core rows");
    cli.add_option("--all-cores", allCores, "also the rows on all of the process's CPUs")
        ->capture_default_str();
    cli.add_option("--window", window,
                   "also the two-core row in a window (SDL's dummy video driver unless "
                   "SDL_VIDEODRIVER says otherwise)")
        ->capture_default_str();
    cli.add_option("--vireon", vireon, "the app binary")->capture_default_str();
    cli.add_option("--server", server, "the guide server binary")->capture_default_str();
    cli.add_option("--work-dir", workParent, "where the temporary files go (default: TMPDIR)");
    CLI11_PARSE(cli, argc, argv);
    auto twoCores = CpusFromOption(cpus, 2);
    if (!twoCores) {
        std::fprintf(stderr, "%s\n", twoCores.error().c_str());
        return 2;
    }

    auto work = ScratchDirectory::Make("vireon-journey-bench-", workParent);
    if (!work) {
        std::fprintf(stderr, "%s\n", work.error().c_str());
        return 1;
    }
    // The tree, the server's repository, the downloads and the installed copies.
    const std::uintmax_t needed = std::max<std::uintmax_t>(6ull * sizeMb, 3072ull) << 20;
    auto free = ScratchDirectory::FreeBytes(work->path());
    if (!free || *free < needed) {
        std::printf("journey_bench: skipped, %.0f MB free in %s, %.0f MB needed\n",
                    free ? *free / 1048576.0 : 0.0, work->path().c_str(), needed / 1048576.0);
        return 0;
    }
    BenchGuideServerOptions serverOptions;
    serverOptions.work = work->path();
    serverOptions.serverBinary = server;
    serverOptions.sampleContent = VIREON_SAMPLE_CONTENT;
    serverOptions.serial = kSerial;
    serverOptions.sizeMb = sizeMb;
    serverOptions.smallFiles = smallFiles;
    serverOptions.cpus = OtherProcessCpus(*twoCores);
    auto guideServer = BenchGuideServer::Start(serverOptions);
    if (!guideServer) {
        std::fprintf(stderr, "%s\n", guideServer.error().c_str());
        return 1;
    }

    const fsys::path settings = *work / "settings.toml";
    if (Status written = WriteAppSettings(*guideServer, settings); !written) {
        std::fprintf(stderr, "%s\n", written.error().c_str());
        return 1;
    }
    const std::string limit = std::to_string(limitSeconds);
    const fsys::path loginFlow = *work / "login.flow";
    std::ofstream(loginFlow) << "wait-screen LoginPage\nframes 1\n";
    const fsys::path journeyFlow = *work / "journey.flow";
    std::ofstream(journeyFlow) << "wait-screen LoginPage\n"
                               << "type serialInput \"" << kSerial << "\"\n"
                               << "tap GetGuideButtonClicked\n"
                               << "wait-visible onlineOfflineSelectionBox " << limit << "\n"
                               << "tap offlineToggle\n"
                               << "tap OpenGuideClicked\n"
                               << "wait-screen GuideStartPage " << limit << "\n"
                               << "expect-file offline/" << kSerial << "/videos/bench_0.mp4\n"
                               << "expect-no-file Downloads/" << kSerial << ".zip\n";

    auto runApp = [&](const fsys::path& flow, bool inWindow) -> Result<ChildOutcome> {
        const fsys::path data = *work / "data";
        RemoveTree(data);
        ChildOptions options;
        options.stdoutPath = (*work / "app.out").string();
        options.stderrPath = (*work / "app.log").string();
        std::vector<std::string> argv = {vireon,
                                         "--flow",
                                         flow.string(),
                                         "--data-dir",
                                         data.string(),
                                         "--settings",
                                         settings.string(),
                                         "--flow-output",
                                         (*work / "flow").string(),
                                         "--log-level",
                                         "warn"};
        if (inWindow)
            argv.push_back("--window");
        auto outcome = ChildProcess::Run(argv, options);
        if (outcome && !outcome->Succeeded())
            return Result<ChildOutcome>::Error("the app's flow failed (" + outcome->Describe() +
                                               "):\n" + Tail(*work / "app.log"));
        return outcome;
    };
    // The peer: the package with curl, unpacked with bsdtar; wall and CPU of both together.
    auto runPeer = [&]() -> Result<ChildOutcome> {
        const fsys::path file = *work / "peer.zip";
        const fsys::path into = *work / "peer";
        RemoveTree(into);
        fsys::create_directories(into);
        auto fetched =
            ChildProcess::Run({"curl", "-sf", "--cacert", guideServer->certificate().string(), "-o",
                               file.string(), guideServer->PackageUrl(true)});
        if (!fetched || !fetched->Succeeded())
            return Result<ChildOutcome>::Error("curl could not fetch the package");
        auto unpacked = ChildProcess::Run({"bsdtar", "-xf", file.string(), "-C", into.string()});
        if (!unpacked || !unpacked->Succeeded())
            return Result<ChildOutcome>::Error("bsdtar could not unpack the package");
        ChildOutcome both = *fetched;
        both.wallSeconds += unpacked->wallSeconds;
        both.cpuSeconds += unpacked->cpuSeconds;
        both.maxRssKb = std::max(both.maxRssKb, unpacked->maxRssKb);
        fsys::remove(file);
        RemoveTree(into);
        return both;
    };

    std::printf(
        "serial -> start page of a %.1f MB guide (%ju files, a %.1f MB package) over HTTPS on "
        "loopback, headless (and in a window where said); the server on CPUs %s (it built the "
        "package in %.1f s "
        "beforehand); best of %d, in turns with curl + bsdtar:\n",
        guideServer->tree().bytes / 1048576.0, guideServer->tree().files,
        guideServer->packageBytes() / 1048576.0, CpuListText(serverOptions.cpus).c_str(),
        guideServer->buildSeconds(), runs);
    const std::vector<int> saved = ProcessCpuList();
    struct Row {
        const char* name;
        std::vector<int> cpus;
        bool window = false;
    };
    std::vector<Row> rows = {{"two cores", *twoCores}};
    if (window) {
        // The window's path: frames in real time at the target rate, each drawn when what it
        // shows changed, and no waiting for results under way as a headless flow does. Without
        // a display, SDL's dummy driver gives the window a surface that is drawn in software.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        rows.push_back({"two cores in a window", *twoCores, true});
    }
    if (allCores)
        rows.push_back({"all cores", saved});
    int failed = 0;
    for (const Row& row : rows) {
        PinTo(row.cpus);  // the children run where this thread does
        auto base = runApp(loginFlow, row.window);
        if (!base) {
            std::fprintf(stderr, "%s\n", base.error().c_str());
            return 1;
        }
        Figures ours, peer;
        for (int run = 0; run < runs; ++run) {
            for (int turn = 0; turn < 2; ++turn) {
                const bool oursNow = (run + turn) % 2 == 0;
                auto outcome = oursNow ? runApp(journeyFlow, row.window) : runPeer();
                if (!outcome) {
                    std::fprintf(stderr, "%s\n", outcome.error().c_str());
                    return 1;
                }
                Figures& figures = oursNow ? ours : peer;
                figures.wall.Add(outcome->wallSeconds);
                figures.cpu.Add(outcome->cpuSeconds);
                figures.peakMb.Add(outcome->maxRssKb / 1024.0);
            }
        }
        const double ratio = ours.wall.Min() / peer.wall.Min();
        std::printf(
            "  %s (CPUs %s): vireon best %.2f s (median %.2f s, max %.2f s), CPU %.2f s; curl + "
            "bsdtar best %.2f s (median %.2f s), CPU %.2f s\n",
            row.name, CpuListText(row.cpus).c_str(), ours.wall.Min(), ours.wall.Median(),
            ours.wall.Max(), ours.cpu.Min(), peer.wall.Min(), peer.wall.Median(), peer.cpu.Min());
        std::printf("  goal: journey on %s within %.2fx curl + bsdtar: %.2f: %s\n", row.name,
                    kJourneyGoal, ratio, ratio <= kJourneyGoal ? "met" : "NOT met");
        const double peak = ours.peakMb.Max();
        std::printf(
            "  app peak RSS on %s: login page only %.1f MB; download and install %.1f MB (runs "
            "%.1f-%.1f MB)\n",
            row.name, base->maxRssKb / 1024.0, peak, ours.peakMb.Min(), ours.peakMb.Max());
        std::printf("  goal: peak memory of download + install on %s under %.0f MB: %.1f: %s\n",
                    row.name, kMemoryGoalMb, peak, peak < kMemoryGoalMb ? "met" : "NOT met");
        failed += ratio > kJourneyGoal;
    }
    PinTo(saved);
    (void)failed;
    return 0;
}
