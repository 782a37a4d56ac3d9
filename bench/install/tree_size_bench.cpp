// The installed-size measurement of `CheckLocalSize` (GuideSize::MeasureTree: every regular
// file's length below the guide directory) on a tree of 10,000 files in 100 leaf directories,
// against `du -sb` on the same tree. Both run on a warm cache (the tree was just written and
// measured once); the best of the runs counts. du runs as its own process, so its figure
// includes starting it (a few milliseconds, printed beside it); du also counts the
// directories' own sizes, which a package's size leaves out, so its byte figure is a little
// larger.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <string>

#include "child_process.h"
#include "core/model/guide_size.h"
#include "samples.h"
#include "scratch_directory.h"

namespace {

using namespace vireon;
using namespace vireon::bench;
namespace fsys = std::filesystem;

// Two levels, as a guide's pages/<lang>/ and images/ are: 10 x 10 leaf directories.
constexpr int kFanOut = 10;

Status MakeTree(const fsys::path& root, int files) {
    std::string bytes(16384, 'x');
    for (int i = 0; i < files; ++i) {
        int leaf = i % (kFanOut * kFanOut);
        fsys::path dir =
            root / ("d" + std::to_string(leaf / kFanOut)) / ("e" + std::to_string(leaf % kFanOut));
        if (i < kFanOut * kFanOut)
            fsys::create_directories(dir);
        // Sizes spread from 0 to 16 KB, like page files, subtitles and thumbnails.
        std::size_t size = static_cast<std::size_t>((i * 2654435761u) % bytes.size());
        std::ofstream out(dir / ("f" + std::to_string(i) + ".text"), std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(size));
        if (!out)
            return Status::Error("cannot write under " + dir.string());
    }
    return Status::Ok();
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App cli{"GuideSize::MeasureTree on a tree of many files against du -sb"};
    int files = 10000;
    int runs = 5;
    cli.add_option("--files", files, "files in the tree")
        ->capture_default_str()
        ->check(CLI::Range(1, 10000000));
    cli.add_option("--runs", runs, "runs of each; the best counts")
        ->capture_default_str()
        ->check(CLI::Range(1, 1000));
    CLI11_PARSE(cli, argc, argv);

    auto work = ScratchDirectory::Make("vireon-tree-size-bench-");
    if (!work) {
        std::fprintf(stderr, "%s\n", work.error().c_str());
        return 1;
    }
    const fsys::path tree = *work / "guide";
    if (Status s = MakeTree(tree, files); !s) {
        std::fprintf(stderr, "%s\n", s.error().c_str());
        return 1;
    }
    const fsys::path duOutput = *work / "du.txt";

    auto measure = GuideSize::TreeBytes(tree);  // warms the cache of the directory entries
    if (!measure) {
        std::fprintf(stderr, "%s\n", measure.error().c_str());
        return 1;
    }
    Samples ours, du, duStart;
    double megabytes = 0;
    for (int run = 0; run < runs; ++run) {
        double start = MonotonicSeconds();
        auto result = GuideSize::MeasureTree(tree);
        ours.Add(MonotonicSeconds() - start);
        if (!result) {
            std::fprintf(stderr, "MeasureTree failed: %s\n", result.error().c_str());
            return 1;
        }
        megabytes = *result;

        ChildOptions options;
        options.stdoutPath = duOutput.string();
        auto outcome = ChildProcess::Run({"du", "-sb", tree.string()}, options);
        if (!outcome || !outcome->Succeeded()) {
            std::fprintf(stderr, "du -sb failed\n");
            return 1;
        }
        du.Add(outcome->wallSeconds);
        auto empty = ChildProcess::Run({"du", "-sb", "/dev/null"});
        if (empty && empty->Succeeded())
            duStart.Add(empty->wallSeconds);
    }
    unsigned long long duBytes = 0;
    std::ifstream(duOutput) >> duBytes;

    std::printf("Measuring an installed guide of %d files (warm cache), best of %d:\n", files,
                runs);
    std::printf("  GuideSize::MeasureTree  best %7.2f ms  median %7.2f ms  (%ju bytes, %.6f MB)\n",
                ours.Min() * 1000, ours.Median() * 1000, *measure, megabytes);
    std::printf(
        "  du -sb                  best %7.2f ms  median %7.2f ms  (%llu bytes, with the "
        "directories)\n",
        du.Min() * 1000, du.Median() * 1000, duBytes);
    std::printf("  du -sb /dev/null        best %7.2f ms  (starting du alone)\n",
                duStart.Min() * 1000);
    std::printf(
        "  MeasureTree %.2f ms, du %.2f ms: du / ours = %.2f, (du without its start-up) / "
        "ours = %.2f\n",
        ours.Min() * 1000, du.Min() * 1000, du.Min() / ours.Min(),
        (du.Min() - duStart.Min()) / ours.Min());
    return 0;
}
