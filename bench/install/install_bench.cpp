// Installing a large guide package: the app's installer (GuideInstaller::Install with the
// app's zipit: staging directory, safe extraction, then the move into place) against Info-ZIP
// `unzip -q -o` and `bsdtar -xf` on the same archive, in the same run, each into a fresh
// directory. The archive is made here with the project's zip writer, as the guide server makes
// every package: about 500 MB of stored media (random bytes) and 5,000 small deflated page
// files. The archive is read once before the first timing, so every tool starts from a warm
// cache; between runs the output is removed and the disk synced, so no tool pays for another's
// write-back. The best of the runs counts.
//
// Goal: ours in at most 0.4 of the time `bsdtar -xf` takes (ours / bsdtar <= 0.40).
#include <malloc.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/guide_installer.h"
#include "bench_package_tree.h"
#include "child_process.h"
#include "core/model/guide_size.h"
#include "core/zipit.h"
#include "platform/archive/zip_writer.h"
#include "samples.h"
#include "scratch_directory.h"

namespace {

using namespace vireon;
using namespace vireon::bench;
namespace fsys = std::filesystem;

constexpr const char* kTop = "BENCH0001";
constexpr double kGoalRatio = 0.40;

struct Installer {
    using Run = std::function<Status(const std::filesystem::path&, const std::filesystem::path&)>;
    Installer(std::string n, Run r) : name(std::move(n)), run(std::move(r)) {}

    std::string name;
    // Unpacks the archive into the directory; the guide lands in dir/kTop either way.
    Run run;
    Samples seconds;
    bool available = true;
};

Status RunTool(const std::vector<std::string>& argv) {
    auto outcome = ChildProcess::Run(argv);
    if (!outcome)
        return outcome.status();
    if (!outcome->Succeeded())
        return Status::Error(argv[0] + " ended with " + outcome->Describe());
    return Status::Ok();
}

bool ToolExists(const std::string& tool) {
    auto outcome = ChildProcess::Run({"sh", "-c", "command -v " + tool});
    return outcome && outcome->Succeeded();
}

// Reads the whole file once, so that its pages are in the cache for every tool alike.
void WarmCache(const fsys::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
    }
}

double Mb(std::uintmax_t bytes) {
    return bytes / 1048576.0;
}

// A "Vm...:" figure of /proc/self/status, in kB.
long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    }
    return -1;
}

// Runs the installer in a forked child and returns how far its resident set rose above the
// one it started with, in MB; negative when it could not be measured. The child's peak (VmHWM)
// starts at its resident set after the fork, so the rise is the installer's own.
double InstallerGrowthMb(const Installer& installer, const fsys::path& archive,
                         const fsys::path& out) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        // The heap the parent freed (packing the archive) would otherwise be reused unseen.
        malloc_trim(0);
        long before = StatusKb("VmRSS:");
        Status status = installer.run(archive, out);
        long peak = StatusKb("VmHWM:");
        long growth = status && before >= 0 && peak >= 0 ? peak - before : -1;
        ssize_t ignored = write(pipeFds[1], &growth, sizeof growth);
        (void)ignored;
        _exit(0);
    }
    close(pipeFds[1]);
    long growth = -1;
    if (child < 0 || read(pipeFds[0], &growth, sizeof growth) != sizeof growth)
        growth = -1;
    close(pipeFds[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return growth < 0 ? -1 : growth / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App cli{"Installing a large guide package: the app's installer against unzip and bsdtar"};
    int sizeMb = 500;
    int smallFiles = 5000;
    int runs = 3;
    std::string workParent;
    cli.add_option("--size-mb", sizeMb, "size of the package tree in MB")
        ->capture_default_str()
        ->check(CLI::Range(1, 100000));
    cli.add_option("--small-files", smallFiles, "small deflated page files in it")
        ->capture_default_str()
        ->check(CLI::Range(0, 1000000));
    cli.add_option("--runs", runs, "runs per installer; the best counts")
        ->capture_default_str()
        ->check(CLI::Range(1, 100));
    cli.add_option("--work-dir", workParent, "where the temporary files go (default: TMPDIR)");
    CLI11_PARSE(cli, argc, argv);

    auto work = ScratchDirectory::Make("vireon-install-bench-", workParent);
    if (!work) {
        std::fprintf(stderr, "%s\n", work.error().c_str());
        return 1;
    }
    // The tree, its archive and one unpacked copy at a time, with room to spare; 3 GB for the
    // default size.
    const std::uintmax_t needed = std::max<std::uintmax_t>(6ull * sizeMb, 3072ull) << 20;
    auto free = ScratchDirectory::FreeBytes(work->path());
    if (!free || *free < needed) {
        std::printf("install_bench: skipped, %.0f MB free in %s, %.0f MB needed\n",
                    free ? Mb(*free) : 0.0, work->path().c_str(), Mb(needed));
        return 0;
    }

    BenchPackageTreeOptions treeOptions;
    treeOptions.totalBytes = static_cast<std::uintmax_t>(sizeMb) << 20;
    treeOptions.smallFiles = smallFiles;
    const fsys::path tree = *work / "tree";
    double start = MonotonicSeconds();
    auto made = BenchPackageTree::Make(tree, treeOptions);
    if (!made) {
        std::fprintf(stderr, "Cannot make the package tree: %s\n", made.error().c_str());
        return 1;
    }
    double madeSeconds = MonotonicSeconds() - start;
    const fsys::path archive = *work / (std::string(kTop) + ".zip");
    start = MonotonicSeconds();
    auto packed = ZipWriter::PackDirectory(tree, kTop, archive);
    if (!packed) {
        std::fprintf(stderr, "Cannot pack the tree: %s\n", packed.error().c_str());
        return 1;
    }
    double packSeconds = MonotonicSeconds() - start;
    RemoveTree(tree);
    std::printf(
        "Package: %ju files, %.1f MB (%ju media files, %.1f MB stored; %d deflated "
        "pages); archive %.1f MB; made in %.1f s, packed in %.1f s\n",
        made->files, Mb(made->bytes), made->mediaFiles, Mb(made->mediaBytes), smallFiles,
        Mb(fsys::file_size(archive)), madeSeconds, packSeconds);

    zipit zipper;
    std::vector<Installer> installers;
    installers.emplace_back("vireon GuideInstaller", [&](const fsys::path& a, const fsys::path& d) {
        // Unsynced like its peers: the app's sync before the swap is write-back of the whole
        // package, a cost of the device's storage rather than of the installer.
        return GuideInstaller::Install(zipper, a.string(), d.string() + "/", kTop,
                                       /*syncToStorage=*/false);
    });
    installers.emplace_back("unzip -q -o", [](const fsys::path& a, const fsys::path& d) {
        return RunTool({"unzip", "-q", "-o", a.string(), "-d", d.string()});
    });
    installers.emplace_back("bsdtar -xf", [](const fsys::path& a, const fsys::path& d) {
        return RunTool({"bsdtar", "-xf", a.string(), "-C", d.string()});
    });
    installers[1].available = ToolExists("unzip");
    installers[2].available = ToolExists("bsdtar");

    WarmCache(archive);
    const fsys::path out = *work / "out";
    for (int run = 0; run < runs; ++run) {
        // A different order each run, so that no tool always follows the same one.
        for (std::size_t k = 0; k < installers.size(); ++k) {
            Installer& installer = installers[(k + run) % installers.size()];
            if (!installer.available)
                continue;
            RemoveTree(out);
            fsys::create_directories(out);
            sync();
            start = MonotonicSeconds();
            Status status = installer.run(archive, out);
            double seconds = MonotonicSeconds() - start;
            if (!status) {
                std::fprintf(stderr, "%s failed: %s\n", installer.name.c_str(),
                             status.error().c_str());
                return 1;
            }
            auto bytes = GuideSize::TreeBytes(out / kTop);
            if (!bytes || *bytes != packed->totalBytes) {
                std::fprintf(stderr, "%s unpacked %s bytes, the package holds %ju\n",
                             installer.name.c_str(),
                             bytes ? std::to_string(*bytes).c_str() : bytes.error().c_str(),
                             packed->totalBytes);
                return 1;
            }
            installer.seconds.Add(seconds);
        }
    }
    // The memory the installer itself takes: one more run of ours in a child process, whose
    // peak resident set (VmHWM) above what it had at the fork is the figure.
    RemoveTree(out);
    fsys::create_directories(out);
    const double growthMb = InstallerGrowthMb(installers[0], archive, out);
    RemoveTree(out);

    const double ours = installers[0].seconds.Min();
    cpu_set_t affinity;
    CPU_ZERO(&affinity);
    int usable = sched_getaffinity(0, sizeof affinity, &affinity) == 0 ? CPU_COUNT(&affinity) : 0;
    std::printf("Installing it, warm cache, best of %d (%u hardware threads, %d usable):\n", runs,
                std::thread::hardware_concurrency(), usable);
    for (const Installer& installer : installers) {
        if (!installer.available) {
            std::printf("  %-22s skipped (not installed)\n", installer.name.c_str());
            continue;
        }
        double best = installer.seconds.Min();
        std::printf("  %-22s best %6.3f s  median %6.3f s  %7.1f MB/s", installer.name.c_str(),
                    best, installer.seconds.Median(), Mb(packed->totalBytes) / best);
        if (&installer != &installers[0])
            std::printf("   %s / ours = %.2f", installer.name.c_str(), best / ours);
        std::printf("\n");
    }
    if (growthMb >= 0)
        std::printf(
            "  vireon GuideInstaller memory: resident set grew by %.1f MB while installing\n",
            growthMb);
    const Installer& bsdtar = installers[2];
    if (!bsdtar.available) {
        std::printf("  goal: ours at most 0.40x of bsdtar -xf: not judged, bsdtar is missing\n");
    } else {
        double ratio = ours / bsdtar.seconds.Min();
        std::printf("  goal: ours at most %.2fx of bsdtar -xf: ours / bsdtar = %.2f: %s\n",
                    kGoalRatio, ratio, ratio <= kGoalRatio ? "met" : "NOT met");
    }
    return 0;
}
