// Opening a page of 50 rows with 50 large photos (4000 x 3000, every other one a PNG): the time
// until every picture has arrived (decoded once at its shown size and given to its row; rows far
// from the view let theirs go at once and keep the height it gave them) and the app's peak
// memory, against the decode floor of the same
// files decoded in the same run by the peers (`djpeg -scale 1/4` for the JPEGs, libpng for the
// PNGs, one after another) divided by the cores the app's decoding uses; then the frame time
// while the page scrolls through all its pictures (software drawing, frames paced at 60 Hz),
// with the rows seen showing their picture while in the view (each should be, once) and the
// frames in which a row in the view still waited for its picture, decoded again; and the first
// frame of the page after the screen change.
//
// The page is measured in a child process (this program with --page), so that its peak memory
// is its own and not the peers' or the photo maker's.
#include <png.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>
#include <thread>

#include "bench_photos.h"
#include "child_process.h"
#include "page_under_test.h"
#include "platform/backends/common/tree_renderer.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/media/picture_decoder.h"
#include "platform/media/picture_loader.h"
#include "platform/runtime/process_memory.h"

namespace {

using namespace vireon;
using Wall = std::chrono::steady_clock;

constexpr int kPhotoWidth = 4000;
constexpr int kPhotoHeight = 3000;

double Ms(Wall::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The processor time of the calling thread: a frame whose wall time is long but whose own
// time is short waited for a processor, on a machine busy with other work.
double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

// The resident memory now, from /proc (the kernel's VmRSS).
long RssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

// The most this process has had resident since it started: the kernel's VmHWM, which is the
// process's own (getrusage's maximum also counts what the parent had when it forked this one).
long HighWaterKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

struct Stats {
    double mean = 0, median = 0, p95 = 0, max = 0;
};

Stats Summarise(std::vector<double> ms) {
    Stats s;
    if (ms.empty())
        return s;
    std::sort(ms.begin(), ms.end());
    s.mean = std::accumulate(ms.begin(), ms.end(), 0.0) / ms.size();
    s.median = ms[ms.size() / 2];
    s.p95 = ms[ms.size() * 95 / 100];
    s.max = ms.back();
    return s;
}

// ---- The page, in the child process -------------------------------------------------------

int RunPage(const std::string& dir, const std::vector<std::string>& files, int width, int height,
            int scrollFrames, const std::string& screenshots) {
    auto backendMade = HeadlessBackend::Create({width, height});
    if (!backendMade.ok()) {
        std::fprintf(stderr, "%s\n", backendMade.error().c_str());
        return 1;
    }
    HeadlessBackend& backend = **backendMade;
    FrameLoop loop(backend);
    std::string dataDir = dir + "/data";
    auto made = PageUnderTest::Create(loop, dataDir, files);
    if (!made.ok()) {
        std::fprintf(stderr, "%s\n", made.error().c_str());
        return 1;
    }
    PageUnderTest& page = **made;
    loop.RunFrame();  // the screen before the page, so fonts and the like are ready
    loop.RunFrame();

    long beforeKb = RssKb();
    // Frames paced at 60 a second, as a window runs them.
    constexpr auto kFrame = std::chrono::microseconds(16667);
    auto start = Wall::now();
    page.Open();
    int frame = 0, firstPageFrame = -1, allShownFrame = -1;
    double changeFrameMs = 0, firstPageFrameMs = 0, allShownMs = 0, loadMaxMs = 0, loadMaxCpuMs = 0;
    while (allShownFrame < 0 && Wall::now() - start < std::chrono::seconds(120)) {
        auto begin = Wall::now();
        double cpuBegin = ThreadCpuMs();
        bool wasShown = page.Showing();
        loop.RunFrame();
        ++frame;
        double ms = Ms(Wall::now() - begin);
        loadMaxMs = std::max(loadMaxMs, ms);
        loadMaxCpuMs = std::max(loadMaxCpuMs, ThreadCpuMs() - cpuBegin);
        if (!wasShown && page.Showing())
            changeFrameMs = ms;  // the frame that ended with the screen change and the build
        if (wasShown && firstPageFrame < 0) {
            firstPageFrame = frame;
            firstPageFrameMs = ms;
        }
        if (wasShown && page.PicturesArrived()) {
            allShownFrame = frame;
            allShownMs = Ms(Wall::now() - start);
        }
        std::this_thread::sleep_until(begin + kFrame);
    }
    long peakAfterLoadKb = HighWaterKb();
    long afterLoadKb = RssKb();
    const int shownAfterLoad = page.PicturesShown();

    // Scrolling down the whole page and back up at a steady speed, drawing each frame.
    if (!screenshots.empty())
        std::filesystem::create_directories(screenshots);
    std::vector<double> scrolling;
    double scrollMaxCpuMs = 0;
    const float step = 2.0f / static_cast<float>(scrollFrames);
    int waitingFrames = 0, longestWait = 0, wait = 0;
    for (int i = 0; i < scrollFrames; ++i) {
        page.ScrollBy(i < scrollFrames / 2 ? step : -step);
        auto begin = Wall::now();
        double cpuBegin = ThreadCpuMs();
        loop.RunFrame();
        scrolling.push_back(Ms(Wall::now() - begin));
        scrollMaxCpuMs = std::max(scrollMaxCpuMs, ThreadCpuMs() - cpuBegin);
        // Half way down, for a look at the page as it scrolls (--screenshots).
        if (!screenshots.empty() && (i == scrollFrames / 4 || i == scrollFrames / 2 - 1))
            backend.SaveScreenshot(screenshots + "/scroll-" + std::to_string(i) + ".png");
        if (page.CheckRowsInView() > 0) {
            ++waitingFrames;
            longestWait = std::max(longestWait, ++wait);
        } else {
            wait = 0;
        }
        std::this_thread::sleep_until(begin + kFrame);
    }
    Stats s = Summarise(scrolling);

    std::printf("decode_threads %d\n", PictureLoader::DecodeThreadCount());
    std::printf("first_page_frame %d\n", firstPageFrame);
    std::printf("change_frame_ms %.3f\n", changeFrameMs);
    std::printf("first_page_frame_ms %.3f\n", firstPageFrameMs);
    std::printf("all_shown_frame %d\n", allShownFrame);
    std::printf("all_shown_ms %.3f\n", allShownMs);
    std::printf("load_max_frame_ms %.3f\nload_max_frame_cpu_ms %.3f\n", loadMaxMs, loadMaxCpuMs);
    std::printf("scroll_max_cpu_ms %.3f\n", scrollMaxCpuMs);
    std::printf("pictures_shown %d\n", shownAfterLoad);
    std::printf("rows_seen_with_picture %d\n", page.RowsSeenWithPicture());
    std::printf("waiting_frames %d\nlongest_wait_frames %d\n", waitingFrames, longestWait);
    std::printf("shown_width %d\n", page.ShownWidth());
    std::printf("peak_after_load_kb %ld\n", peakAfterLoadKb);
    std::printf("peak_kb %ld\n", HighWaterKb());
    std::printf("rss_before_kb %ld\nrss_after_load_kb %ld\nrss_end_kb %ld\n", beforeKb, afterLoadKb,
                RssKb());
    std::printf("scroll_mean_ms %.3f\nscroll_median_ms %.3f\nscroll_p95_ms %.3f\n", s.mean,
                s.median, s.p95);
    std::printf("scroll_max_ms %.3f\nscroll_bottom %d\n", s.max, page.ReachedBottom() ? 1 : 0);
    std::printf("uploads %llu\n",
                static_cast<unsigned long long>(backend.renderer().pictureTextures().uploads()));
    return 0;
}

// ---- The peers, in the parent -------------------------------------------------------------

Result<double> DjpegMs(const std::vector<std::string>& jpegs) {
    double total = 0;
    for (const auto& file : jpegs) {
        auto run =
            bench::ChildProcess::Run({"djpeg", "-scale", "1/4", "-outfile", "/dev/null", file});
        if (!run.ok())
            return Result<double>::Error(run.error());
        if (!run->Succeeded())
            return Result<double>::Error("djpeg " + run->Describe());
        total += run->wallSeconds * 1000;
    }
    return total;
}

Status LibpngDecode(const std::string& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        return Status::Error(file + ": " + image.message);
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return Status::Error(file + ": " + image.message);
    return Status::Ok();
}

Result<double> LibpngMs(const std::vector<std::string>& pngs) {
    double total = 0;
    for (const auto& file : pngs) {
        auto begin = Wall::now();
        if (Status decoded = LibpngDecode(file); !decoded.ok())
            return Result<double>::Error(decoded.error());
        total += Ms(Wall::now() - begin);
    }
    return total;
}

// The peers on `threads` files at a time, in the page's order: the wall time of the whole.
// For information: on a busy machine it shows what the same parallelism gives the peers.
double PeersTogetherMs(const std::vector<std::string>& files, int threads) {
    std::atomic<std::size_t> next{0};
    auto begin = Wall::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < files.size();) {
                if (files[i].ends_with(".png"))
                    (void)LibpngDecode(files[i]);
                else
                    (void)bench::ChildProcess::Run(
                        {"djpeg", "-scale", "1/4", "-outfile", "/dev/null", files[i]});
            }
        });
    }
    for (auto& w : workers)
        w.join();
    return Ms(Wall::now() - begin);
}

// Our decoder on one file at a time, at the page's width, for the same comparison per file.
double OursMs(const std::vector<std::string>& files, int width) {
    double total = 0;
    for (const auto& file : files) {
        auto begin = Wall::now();
        auto picture = DecodePictureFile(file, {width, 0});
        total += Ms(Wall::now() - begin);
        if (!picture.ok())
            std::printf("%s\n", picture.error().c_str());
    }
    return total;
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

// One page per hostile kind, each in a child process as the photos' page: its peak memory
// and its longest frame, opening and scrolling, against the limits a user's device sets
// (under 300 MB, and no frame over 50 ms). No peer: the goal is what the app must never do.
int RunHostilePages(const std::string& dir, int width, int height, int scrollFrames,
                    int refusedCount, int largeCount) {
    constexpr double kMemoryGoalMb = 300, kFrameGoalMs = 50;
    std::printf("pictures_bench --hostile: a page per kind, screen %dx%d, decoding budget %zu MB\n",
                width, height, kMaxDecodeBytes >> 20);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string out = dir + "/hostile-figures.txt";
    double worstPeakMb = 0, worstFrameMs = 0;
    bool allRan = true;
    for (const std::string& kind : bench::HostileKinds()) {
        const bool large = kind.ends_with("-40mp");
        const int count = large ? largeCount : refusedCount;
        // Made here, so the page's process measures the page only.
        if (bench::MakeHostilePictures(dir, kind, count).empty()) {
            allRan = false;
            continue;
        }
        auto child = bench::ChildProcess::Run(
            {self, "--page", "--dir", dir, "--hostile-kind", kind, "--count", std::to_string(count),
             "--width", std::to_string(width), "--height", std::to_string(height),
             "--scroll-frames", std::to_string(scrollFrames)},
            {out, dir + "/hostile-errors.txt"});
        if (!child.ok() || !child->Succeeded()) {
            std::printf("%-22s FAILED (%s)\n", kind.c_str(),
                        child.ok() ? child->Describe().c_str() : child.error().c_str());
            allRan = false;
            continue;
        }
        auto f = ReadFigures(out);
        double peakMb = f["peak_kb"] / 1024.0;
        double frameMs = std::max(f["load_max_frame_ms"], f["scroll_max_ms"]);
        worstPeakMb = std::max(worstPeakMb, peakMb);
        worstFrameMs = std::max(worstFrameMs, frameMs);
        std::printf(
            "%-22s %2d rows: %2d pictures shown, all loads ended after %6.0f ms; peak %6.1f MB; "
            "longest frame %5.2f ms opening, %5.2f ms scrolling (mean %.2f ms; its own "
            "processor time at most %.2f ms)\n",
            kind.c_str(), count, static_cast<int>(f["pictures_shown"]), f["all_shown_ms"], peakMb,
            f["load_max_frame_ms"], f["scroll_max_ms"], f["scroll_mean_ms"],
            std::max(f["load_max_frame_cpu_ms"], f["scroll_max_cpu_ms"]));
    }
    std::printf("hostile pages: peak memory %.1f MB at most (goal: under %.0f MB): %s\n",
                worstPeakMb, kMemoryGoalMb, Verdict(allRan && worstPeakMb < kMemoryGoalMb));
    std::printf("hostile pages: longest frame %.2f ms (goal: every frame under %.0f ms): %s\n",
                worstFrameMs, kFrameGoalMs, Verdict(allRan && worstFrameMs < kFrameGoalMs));
    return allRan ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The page process allocates as the app does.
    ConfigureProcessMemory();
    CLI::App cli{"A page of 50 large photos: time until all show, peak memory, scrolling"};
    std::string dir = "/tmp/vireon-pictures-bench";
    int count = 50, width = 1080, height = 1920, scrollFrames = 600, runs = 3;
    bool pageOnly = false;
    cli.add_option("--dir", dir, "where the photos are made and kept between runs");
    cli.add_option("--count", count, "photos on the page");
    cli.add_option("--width", width, "screen width in pixels");
    cli.add_option("--height", height, "screen height in pixels");
    cli.add_option("--scroll-frames", scrollFrames, "frames of scrolling measured");
    cli.add_option("--runs", runs, "runs of the peers and the page")->check(CLI::PositiveNumber);
    std::string screenshots;
    cli.add_option("--screenshots", screenshots,
                   "with --page: a directory for two PNGs of the page scrolling");
    cli.add_flag("--page", pageOnly, "measure the page only (the child process)");
    bool hostile = false;
    std::string hostileKind;
    int hostileCount = 50, largeCount = 16;
    cli.add_flag("--hostile", hostile,
                 "pages of hostile pictures instead: one page per kind, its peak memory and "
                 "longest frame");
    cli.add_option("--hostile-kind", hostileKind, "with --page: the page of this hostile kind");
    cli.add_option("--hostile-count", hostileCount, "rows of a page of refused pictures");
    cli.add_option("--large-count", largeCount,
                   "rows of a page of the largest pictures decoded (40 megapixels)");
    CLI11_PARSE(cli, argc, argv);
    if (pageOnly && !hostileKind.empty()) {
        auto files = bench::MakeHostilePictures(dir, hostileKind, count);
        if (files.empty()) {
            std::fprintf(stderr, "no pictures of the kind %s\n", hostileKind.c_str());
            return 1;
        }
        return RunPage(dir, files, width, height, scrollFrames, screenshots);
    }
    if (hostile)
        return RunHostilePages(dir, width, height, scrollFrames, hostileCount, largeCount);

    auto made = Wall::now();
    bench::BenchPhotos photos = bench::MakeBenchPhotos(dir, count, kPhotoWidth, kPhotoHeight);
    std::vector<std::string> files;
    for (std::size_t i = 0; i < photos.jpegs.size() || i < photos.pngs.size(); ++i) {
        if (i < photos.jpegs.size())
            files.push_back(photos.jpegs[i]);
        if (i < photos.pngs.size())
            files.push_back(photos.pngs[i]);
    }
    if (pageOnly)
        return RunPage(dir, files, width, height, scrollFrames, screenshots);

    std::uintmax_t jpegBytes = 0, pngBytes = 0;
    for (const auto& f : photos.jpegs)
        jpegBytes += std::filesystem::file_size(f);
    for (const auto& f : photos.pngs)
        pngBytes += std::filesystem::file_size(f);
    std::printf(
        "pictures_bench: %d photos of %dx%d (%zu JPEG, %.1f MB; %zu PNG, %.1f MB) in %s, "
        "ready in %.1f s; screen %dx%d\n",
        count, kPhotoWidth, kPhotoHeight, photos.jpegs.size(), jpegBytes / 1048576.0,
        photos.pngs.size(), pngBytes / 1048576.0, dir.c_str(), Ms(Wall::now() - made) / 1000, width,
        height);

    // Each run measures the peers and then the page, so that both see the machine as it is
    // then; the run with the median ratio is reported, with every run's ratio.
    struct Run {
        double djpeg = 0, libpng = 0, floorMs = 0, ratio = 0, peakMb = 0;
        std::map<std::string, double> figures;
    };
    std::vector<Run> done;
    std::string out = dir + "/page-figures.txt";
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (int r = 0; r < runs; ++r) {
        auto djpeg = DjpegMs(photos.jpegs);
        auto libpng = LibpngMs(photos.pngs);
        if (!djpeg.ok() || !libpng.ok()) {
            std::printf("peers: skipped (%s)\n",
                        !djpeg.ok() ? djpeg.error().c_str() : libpng.error().c_str());
            return 1;
        }
        auto child = bench::ChildProcess::Run(
            {self, "--page", "--dir", dir, "--count", std::to_string(count), "--width",
             std::to_string(width), "--height", std::to_string(height), "--scroll-frames",
             std::to_string(scrollFrames)},
            {out, dir + "/page-errors.txt"});
        if (!child.ok() || !child->Succeeded()) {
            std::printf("page: FAILED (%s)\n",
                        child.ok() ? child->Describe().c_str() : child.error().c_str());
            return 1;
        }
        Run run;
        run.djpeg = *djpeg;
        run.libpng = *libpng;
        run.figures = ReadFigures(out);
        int threads = std::max(static_cast<int>(run.figures["decode_threads"]), 1);
        run.floorMs = (run.djpeg + run.libpng) / threads;
        run.ratio = run.figures["all_shown_ms"] / run.floorMs;
        run.peakMb = run.figures["peak_kb"] / 1024.0;
        done.push_back(run);
    }
    std::string ratios;
    double worstPeakMb = 0;
    for (const Run& run : done) {
        char text[32];
        std::snprintf(text, sizeof text, "%s%.2fx", ratios.empty() ? "" : ", ", run.ratio);
        ratios += text;
        worstPeakMb = std::max(worstPeakMb, run.peakMb);
    }
    std::vector<Run> sorted = done;
    std::sort(sorted.begin(), sorted.end(),
              [](const Run& a, const Run& b) { return a.ratio < b.ratio; });
    const Run& median = sorted[sorted.size() / 2];
    auto f = median.figures;
    const double djpegMs = median.djpeg, libpngMs = median.libpng;
    int threads = static_cast<int>(f["decode_threads"]);
    double floorMs = median.floorMs;
    double shownMs = f["all_shown_ms"];
    double peakMb = worstPeakMb;
    double ratio = median.ratio;
    std::printf("runs: %d, time ratios %s; the median run follows (peak memory: the largest)\n",
                runs, ratios.c_str());
    std::printf(
        "peers, one file at a time: djpeg -scale 1/4 %.0f ms for %zu JPEGs (%.1f ms each), "
        "libpng %.0f ms for %zu PNGs (%.1f ms each)\n",
        djpegMs, photos.jpegs.size(), djpegMs / photos.jpegs.size(), libpngMs, photos.pngs.size(),
        libpngMs / photos.pngs.size());
    int shownWidth = static_cast<int>(f["shown_width"]);
    double oursJpeg = OursMs(photos.jpegs, shownWidth), oursPng = OursMs(photos.pngs, shownWidth);
    std::printf(
        "ours, one file at a time at %d pixels wide: %.0f ms for the JPEGs (%.2fx djpeg), "
        "%.0f ms for the PNGs (%.2fx libpng)\n",
        shownWidth, oursJpeg, oursJpeg / djpegMs, oursPng, oursPng / libpngMs);
    std::printf("decode floor: %.0f ms = (djpeg + libpng) / %d decoding threads\n", floorMs,
                threads);
    std::printf(
        "ours: all %d pictures arrived %.0f ms after the screen change (frame %d), "
        "decoded %d pixels wide; %d rows near the view show theirs, the others keep their "
        "height\n",
        count, shownMs, static_cast<int>(f["all_shown_frame"]), static_cast<int>(f["shown_width"]),
        static_cast<int>(f["pictures_shown"]));
    double together = PeersTogetherMs(files, std::max(threads, 1));
    std::printf(
        "for information: the peers %d files at a time took %.0f ms now; ours / that = "
        "%.2fx\n",
        threads, together, shownMs / together);
    std::printf("every picture arrived: %.0f ms / floor %.0f ms = %.2fx (goal: within 1.3x): %s\n",
                shownMs, floorMs, ratio, Verdict(ratio <= 1.3));
    std::printf(
        "peak memory of the page process: %.1f MB (%.1f MB when all had arrived) "
        "(goal: under 150 MB): %s\n",
        peakMb, f["peak_after_load_kb"] / 1024.0, Verdict(peakMb < 150));
    std::printf(
        "scrolling frame, software drawing, %d frames%s: mean %.2f ms, median %.2f ms, "
        "p95 %.2f ms, max %.2f ms (goal: under 4 ms, mean): %s\n",
        scrollFrames, f["scroll_bottom"] > 0 ? " down to the bottom and back" : "",
        f["scroll_mean_ms"], f["scroll_median_ms"], f["scroll_p95_ms"], f["scroll_max_ms"],
        Verdict(f["scroll_mean_ms"] < 4));
    std::printf(
        "while scrolling: %d of %d rows seen in the view with their picture; %d of %d frames "
        "had a row in the view still waiting for its picture (longest %d frames)\n",
        static_cast<int>(f["rows_seen_with_picture"]), count, static_cast<int>(f["waiting_frames"]),
        scrollFrames, static_cast<int>(f["longest_wait_frames"]));
    bool firstMet = f["first_page_frame"] >= 1 &&
                    f["change_frame_ms"] + f["first_page_frame_ms"] <= 1000.0 / 60;
    std::printf(
        "first frame of the page (empty rows): drawn in the frame after the change; "
        "build %.2f ms + first frame %.2f ms (goal: within one frame, 16.7 ms): %s\n",
        f["change_frame_ms"], f["first_page_frame_ms"], Verdict(firstMet));
    return 0;
}
