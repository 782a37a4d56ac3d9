// Guide pages far beyond any real guide, opened in the app's own screens as a user reaches them:
// a page of 100,000 text rows, one of 100,000 thumbnails, a visual-navigation picture with
// 100,000 hotspots, a page whose title is 50 MB, and a page of 50 MB of text; then the largest
// pages the app's limits still open (a file of nearly the largest size of short rows or of
// hotspots, 1,000 thumbnails each with its own picture, a title and a text of 120 KB each). For
// each: the time until the screen has settled (every row or hotspot it shows is there and every
// picture has arrived), the longest frame while it opens and while the page scrolls to its end, and
// the peak memory of the process. No peer: the goal is what a device must never see (more than 300
// MB, a frame over 50 ms).
//
// Each page is measured in a child process (this program with --kind), so that its peak memory
// is its own; the child runs under an address-space limit (--limit-mb) so that a page that
// would take gigabytes fails there instead of taking the machine's memory, and stops waiting
// after --open-seconds.
#include <signal.h>
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "core/app_session.h"
#include "core/static_variables.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/media/picture_loader.h"
#include "platform/runtime/process_memory.h"
#include "platform/ui/element.h"
#include "platform/ui/graphics.h"
#include "platform/ui/scroll_view.h"
#include "screens/screens.h"
#include "screens/ui_kit.h"
#include "viewer/page_manager.h"
#include "viewer/visnav_manager.h"

namespace {

using namespace vireon;
namespace fs = std::filesystem;
using Wall = std::chrono::steady_clock;

constexpr double kMemoryGoalMb = 300;
constexpr double kFrameGoalMs = 50;
// The pages of the hostile cases, far over every limit, then the largest of each kind that the
// limits still let open (they are what a frame must carry).
const std::vector<std::string> kKinds = {"rows",           "thumbnails",   "hotspots",
                                         "title",          "content",      "rows-max",
                                         "thumbnails-own", "hotspots-max", "texts-max"};

double Ms(Wall::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    }
    return 0;
}

std::string Row(const std::string& kind, const std::string& content, const std::string& image) {
    std::string settings = image.empty() ? "" : R"(, "settings": {"imagename": ")" + image + "\"}";
    return R"({"components": [{"component_type": ")" + kind + R"(", "content": ")" + content +
           "\"" + settings + "}]}";
}

std::string GuideOf(const std::string& dataDir) {
    return (fs::path(dataDir) / "offline" / "B1").string() + "/";
}

// Writes the package of one kind under dataDir/offline/B1/ (in the parent, so that the child's
// peak memory is the app's alone).
void WritePackage(const std::string& dataDir, const std::string& kind) {
    fs::path guide = GuideOf(dataDir);
    std::error_code error;
    fs::remove_all(guide, error);
    fs::create_directories(guide / "pages" / "en");
    fs::create_directories(guide / "visnavs" / "en");
    fs::create_directories(guide / "images");
    Picture small;
    small.width = 320;
    small.height = 240;
    small.rgba.assign(static_cast<std::size_t>(small.width) * small.height * 4, 180);
    (void)PictureLoader::WritePng(small, (guide / "images" / "small.png").string());

    std::ofstream page(guide / "pages" / "en" / "bench.text", std::ios::binary);
    auto rows = [&](int count, bool thumbnails, bool ownPictures) {
        page << R"({"title": "Huolto", "rows": [)";
        for (int i = 0; i < count; ++i) {
            std::string picture = "small.png";
            if (ownPictures) {
                // A picture file of its own for each row: each is decoded, none shared.
                picture = "p" + std::to_string(i) + ".png";
                fs::create_symlink("small.png", guide / "images" / picture, error);
            }
            page << (i ? "," : "")
                 << (thumbnails ? Row("thumbnail", "Kuva " + std::to_string(i), picture)
                                : Row("text", "Rivi " + std::to_string(i) + ": tarkasta", ""));
        }
        page << "]}";
    };
    auto hotspots = [&](int count) {
        page << R"({"title": "Huolto", "rows": [)"
             << R"({"components": [{"component_type": "visnav_button", "content": "Kone", )"
             << R"("settings": {"imagename": "small.png", "link": "machine"}}]}]})";
        std::ofstream visnav(guide / "visnavs" / "en" / "machine.text", std::ios::binary);
        visnav << R"({"background": "small.png", "buttons": [)";
        for (int i = 0; i < count; ++i) {
            visnav << (i ? "," : "") << R"({"name": "Kohta )" << i << R"(", "posx": ")"
                   << (i % 300) - 150 << R"(", "posy": ")" << (i / 300) % 200 - 100
                   << R"(", "nextPic": "machine"})";
        }
        visnav << "]}";
    };
    if (kind == "rows") {
        rows(100000, false, false);
    } else if (kind == "thumbnails") {
        rows(100000, true, false);
    } else if (kind == "hotspots") {
        hotspots(100000);
    } else if (kind == "title") {
        page << R"({"title": ")" << std::string(50u << 20, 'T') << R"(", "rows": [)"
             << Row("text", "Ensimmäinen rivi", "") << "]}";
    } else if (kind == "content") {
        // 500 rows of 100 KB of words each: 50 MB of text.
        std::string words;
        while (words.size() < 100000)
            words += "hydrauliikka öljy suodatin ";
        page << R"({"title": "Huolto", "rows": [)";
        for (int i = 0; i < 500; ++i)
            page << (i ? "," : "") << Row("text", words, "");
        page << "]}";
    } else if (kind == "rows-max") {
        // Nearly the most a page file may be, in short rows: far more rows than are shown.
        rows(3000, false, false);
    } else if (kind == "thumbnails-own") {
        // As many thumbnail rows as are shown, each with its own picture.
        rows(1000, true, true);
    } else if (kind == "hotspots-max") {
        hotspots(3000);
    } else if (kind == "texts-max") {
        // A title and a text of nearly the whole file each.
        std::string words;
        while (words.size() < 120000)
            words += "hydrauliikka öljy suodatin ";
        page << R"({"title": ")" << words << R"(", "rows": [)" << Row("text", words, "") << "]}";
    }
}

// What the screen has of the page now; it has settled once this stays the same.
long Shown(FrameLoop& loop, bool visnav) {
    if (visnav) {
        Element* holder = loop.Find("VisNavManager");
        auto* manager = holder ? holder->Get<VisNavManager>() : nullptr;
        if (!manager || !manager->background)
            return -1;
        return static_cast<long>(manager->background->element().children().size());
    }
    Element* camera = loop.Find("Main Camera");
    auto* manager = camera ? camera->Get<PageManager>() : nullptr;
    if (!manager || !manager->contentParent)
        return -1;
    if (manager->picturesLoading() > 0)
        return -2;
    return static_cast<long>(manager->contentParent->children().size());
}

ScrollView* PageScroll(FrameLoop& loop) {
    Element* camera = loop.Find("Main Camera");
    auto* manager = camera ? camera->Get<PageManager>() : nullptr;
    return manager ? manager->scrollView : nullptr;
}

int RunKind(const std::string& dir, const std::string& kind, int width, int height,
            double openSeconds, int scrollFrames) {
    auto backendMade = HeadlessBackend::Create({width, height});
    if (!backendMade.ok()) {
        std::fprintf(stderr, "%s\n", backendMade.error().c_str());
        return 1;
    }
    FrameLoop loop(**backendMade);
    const std::string dataDir = dir + "/data-" + kind;
    const std::string guide = GuideOf(dataDir);
    RegisterScreens(loop);
    loop.RegisterScreen("Before", [] { return ui::ScreenRoot(); });
    SessionOptions options;
    options.dataDirectory = dataDir;
    options.resourceDirectory = VIREON_RESOURCE_DIR;
    auto session = AppSession::Open(loop, options);
    if (!session) {
        std::fprintf(stderr, "%s\n", session.error().c_str());
        return 1;
    }
    loop.LoadScreen("Before");
    loop.RunFrame();
    loop.RunFrame();
    const long beforeKb = StatusKb("VmRSS");

    using SV = StaticVariables;
    SV::currentPath = guide;
    SV::currentLanguage = "en";
    SV::currentMode = "offline";
    SV::currentMachineName = "Tervak H8";
    SV::nextPage = "bench";
    SV::pageHistory.push("StartPage");
    const bool visnav = kind.rfind("hotspots", 0) == 0;
    if (visnav)
        SV::targetVisNavPage = "machine";
    const std::string screen = visnav ? "VisNavPage" : "PageTemplate";

    // Frames paced at 60 a second, as a window runs them.
    constexpr auto kFrame = std::chrono::microseconds(16667);
    auto start = Wall::now();
    loop.LoadScreen(screen);
    double openMaxMs = 0, settledMs = -1;
    long last = -3;
    int steady = 0, frames = 0;
    // At least the frames it takes to see the screen settle, however long the first ones are.
    while (Wall::now() - start < std::chrono::duration<double>(openSeconds) || frames < 12) {
        auto begin = Wall::now();
        loop.RunFrame();
        ++frames;
        openMaxMs = std::max(openMaxMs, Ms(Wall::now() - begin));
        long shown = Shown(loop, visnav);
        if (shown >= 0 && shown == last) {
            if (++steady == 10)
                break;
        } else {
            steady = 0;
            settledMs = Ms(Wall::now() - start);
        }
        last = shown;
        std::this_thread::sleep_until(begin + kFrame);
    }
    const bool settled = steady == 10;
    const long openPeakKb = StatusKb("VmHWM");

    // Down the whole page at a steady pace, drawing each frame.
    double scrollMaxMs = 0;
    if (ScrollView* scroll = visnav ? nullptr : PageScroll(loop)) {
        for (int i = 1; i <= scrollFrames; ++i) {
            scroll->SetOffset(scroll->MaxOffset() * static_cast<float>(i) / scrollFrames);
            auto begin = Wall::now();
            loop.RunFrame();
            scrollMaxMs = std::max(scrollMaxMs, Ms(Wall::now() - begin));
            std::this_thread::sleep_until(begin + kFrame);
        }
    }
    std::printf("settled %d\nopen_ms %.1f\nopen_frames %d\nopen_max_frame_ms %.2f\n",
                settled ? 1 : 0, settledMs, frames, openMaxMs);
    std::printf("shown %ld\nscroll_max_frame_ms %.2f\n", last, scrollMaxMs);
    std::printf("rss_before_kb %ld\nopen_peak_kb %ld\npeak_kb %ld\n", beforeKb, openPeakKb,
                StatusKb("VmHWM"));
    return 0;
}

std::map<std::string, double> ReadFigures(const std::string& path) {
    std::map<std::string, double> figures;
    std::ifstream in(path);
    std::string key;
    double value;
    while (in >> key >> value)
        figures[key] = value;
    return figures;
}

const char* Verdict(bool met) {
    return met ? "met" : "NOT met";
}

}  // namespace

int main(int argc, char** argv) {
    ConfigureProcessMemory();
    CLI::App cli{"Hostile guide pages: open time, longest frame and peak memory per kind"};
    std::string dir = "/tmp/vireon-pages-bench";
    std::string kind;
    int width = 1080, height = 1920, scrollFrames = 120, limitMb = 3072;
    double openSeconds = 90;
    cli.add_option("--dir", dir, "where the packages are written");
    cli.add_option("--kind", kind, "measure this kind only (the child process)");
    cli.add_option("--width", width, "screen width in pixels");
    cli.add_option("--height", height, "screen height in pixels");
    cli.add_option("--scroll-frames", scrollFrames, "frames of scrolling to the page's end");
    cli.add_option("--open-seconds", openSeconds, "how long a page may take to settle");
    cli.add_option("--limit-mb", limitMb, "address-space limit of each page's process");
    CLI11_PARSE(cli, argc, argv);
    fs::create_directories(dir);
    if (!kind.empty()) {
        rlimit limit{static_cast<rlim_t>(limitMb) << 20, static_cast<rlim_t>(limitMb) << 20};
        setrlimit(RLIMIT_AS, &limit);
        return RunKind(dir, kind, width, height, openSeconds, scrollFrames);
    }

    std::printf("hostile_pages_bench: screen %dx%d, %d MB address space per page, %.0f s to open\n",
                width, height, limitMb, openSeconds);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    bool allFrames = true, allMemory = true;
    for (const std::string& k : kKinds) {
        const std::string out = dir + "/figures-" + k + ".txt";
        WritePackage(dir + "/data-" + k, k);
        auto started = bench::ChildProcess::Start(
            {self, "--kind", k, "--dir", dir, "--width", std::to_string(width), "--height",
             std::to_string(height), "--scroll-frames", std::to_string(scrollFrames),
             "--open-seconds", std::to_string(openSeconds), "--limit-mb", std::to_string(limitMb)},
            {out, dir + "/errors-" + k + ".txt"});
        if (!started.ok()) {
            std::printf("%-10s FAILED (%s)\n", k.c_str(), started.error().c_str());
            allFrames = allMemory = false;
            continue;
        }
        // A single frame may never end (a loop over the page that grows with its square):
        // a watchdog stops the child a while after it should have settled and scrolled.
        const double limitSeconds = 3 * openSeconds + 60;
        std::atomic<bool> finished{false}, stopped{false};
        const pid_t pid = started->pid();
        std::thread watchdog([&] {
            const double deadline = bench::MonotonicSeconds() + limitSeconds;
            while (!finished && bench::MonotonicSeconds() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!finished) {
                stopped = true;
                ::kill(pid, SIGKILL);
            }
        });
        bench::ChildOutcome child = started->Wait();
        finished = true;
        watchdog.join();
        if (stopped || !child.Succeeded()) {
            std::printf("%-10s FAILED (%s), peak %.0f MB\n", k.c_str(),
                        stopped ? ("not settled after " +
                                   std::to_string(static_cast<int>(limitSeconds)) + " s, stopped")
                                      .c_str()
                                : child.Describe().c_str(),
                        child.maxRssKb / 1024.0);
            allFrames = allMemory = false;
            continue;
        }
        auto f = ReadFigures(out);
        double peakMb = f["peak_kb"] / 1024.0;
        double frameMs = std::max(f["open_max_frame_ms"], f["scroll_max_frame_ms"]);
        bool settled = f["settled"] > 0;
        std::printf(
            "%-10s %s in %.0f ms (%d frames), longest frame opening %.1f ms, scrolling %.1f ms, "
            "peak %.0f MB (%.0f MB before the page)\n",
            k.c_str(), settled ? "settled" : "STILL OPENING", f["open_ms"],
            static_cast<int>(f["open_frames"]), f["open_max_frame_ms"], f["scroll_max_frame_ms"],
            peakMb, f["rss_before_kb"] / 1024.0);
        allFrames = allFrames && settled && frameMs < kFrameGoalMs;
        allMemory = allMemory && peakMb < kMemoryGoalMb;
    }
    std::printf("goal every frame under %.0f ms on every page: %s\n", kFrameGoalMs,
                Verdict(allFrames));
    std::printf("goal peak memory under %.0f MB on every page: %s\n", kMemoryGoalMb,
                Verdict(allMemory));
    return 0;
}
