// The time from process start to the first frame of the login page, measured on the real
// `vireon` binary from the outside: each run starts the app headless on a fresh data directory
// and without a settings file (offline, as `vireon` alone starts), with a flow that waits for
// "LoginPage" and lets one more frame run, so the login page has
// been built, laid out and drawn once; then the app exits. The figure is the whole process,
// start to exit (exit included, so it is a little above the moment of the first frame), and
// nothing is added to the app to take it. The start of `vireon --help` is measured beside it:
// what loading the program and its libraries costs before any of the app's own work.
//
// Goal: under 200 ms.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <string>

#include "child_process.h"
#include "samples.h"
#include "scratch_directory.h"

namespace {

using namespace vireon::bench;

constexpr double kGoalMs = 200;
constexpr int kWarmupRuns = 2;

struct Figures {
    Samples wallMs;
    Samples rssMb;
};

void Print(const char* what, const Figures& f) {
    std::printf("  %-34s min %7.1f ms   median %7.1f ms   max %7.1f ms   peak RSS %5.1f MB\n", what,
                f.wallMs.Min(), f.wallMs.Median(), f.wallMs.Max(), f.rssMb.Median());
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App cli{"Start-up time of the vireon app up to the first frame of the login page"};
    std::string vireon = VIREON_BINARY;
    int runs = 20;
    cli.add_option("--vireon", vireon, "the app binary")->capture_default_str();
    cli.add_option("--runs", runs, "measured runs")
        ->capture_default_str()
        ->check(CLI::Range(1, 10000));
    CLI11_PARSE(cli, argc, argv);

    auto work = ScratchDirectory::Make("vireon-startup-bench-");
    if (!work) {
        std::fprintf(stderr, "%s\n", work.error().c_str());
        return 1;
    }
    const auto flow = *work / "first-frame.flow";
    std::ofstream(flow) << "wait-screen LoginPage\nframes 1\n";
    const auto log = *work / "app.log";

    auto runApp = [&](Figures* figures) -> bool {
        const auto data = *work / "data";
        RemoveTree(data);
        ChildOptions options;
        options.stderrPath = log.string();
        auto outcome = ChildProcess::Run(
            {vireon, "--flow", flow.string(), "--data-dir", data.string(), "--log-level", "warn"},
            options);
        if (!outcome || !outcome->Succeeded()) {
            std::fprintf(stderr, "The app did not reach the login page (%s); its log:\n",
                         outcome ? outcome->Describe().c_str() : outcome.error().c_str());
            std::ifstream in(log);
            std::fprintf(stderr, "%s\n",
                         std::string(std::istreambuf_iterator<char>(in), {}).c_str());
            return false;
        }
        if (figures) {
            figures->wallMs.Add(outcome->wallSeconds * 1000);
            figures->rssMb.Add(outcome->maxRssKb / 1024.0);
        }
        return true;
    };

    // The first runs fill the page cache with the binary, its libraries and the fonts; a user
    // starting the app twice in a day sees the warm figure.
    Figures first;
    for (int i = 0; i < kWarmupRuns; ++i) {
        if (!runApp(i == 0 ? &first : nullptr))
            return 1;
    }
    Figures app;
    for (int i = 0; i < runs; ++i) {
        if (!runApp(&app))
            return 1;
    }
    Figures help;
    for (int i = 0; i < runs; ++i) {
        auto outcome = ChildProcess::Run({vireon, "--help"});
        if (outcome && outcome->Succeeded()) {
            help.wallMs.Add(outcome->wallSeconds * 1000);
            help.rssMb.Add(outcome->maxRssKb / 1024.0);
        }
    }

    std::printf(
        "Start-up to the first frame of LoginPage (headless, fresh data directory, "
        "whole process start to exit), %d runs:\n",
        runs);
    Print("vireon --flow (first run)", first);
    Print("vireon --flow", app);
    Print("vireon --help (loading only)", help);
    std::printf("  goal: median %.1f ms, under %.0f ms: %s\n", app.wallMs.Median(), kGoalMs,
                app.wallMs.Median() < kGoalMs ? "met" : "NOT met");
    return 0;
}
