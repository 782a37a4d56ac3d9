// The video player on a 1080p H.264 clip made for the run (60 s, 30 frames a second, a keyframe
// every 2 s, AAC sound), side by side with `ffmpeg -i clip -f null -` decoding the same file in
// the same run (on one thread, and with its default threads).
//
//   CPU      the player decoding, converting and handing over every frame, CPU seconds per
//            second of video, against ffmpeg's decode on one thread: goal within 1.15x, judged
//            on real-time playback pinned to two cores against ffmpeg pinned to the same two
//            (also printed: both unpinned, the player as fast as asked on the deterministic
//            clock).
//   drops    real-time playback pinned to two cores, frames decoded but never shown: goal 0.
//   first    Prepare() to the first frame on the texture: goal under 100 ms.
//   seek     SetTime() to the asked frame on the texture, to random points: goal under 150 ms
//            for the median and at most 100 ms for the slowest.
//   memory   the player process's peak resident memory above its start: goal under 60 MB.
// Each figure is measured in a child process of its own, so that one cannot change another;
// CPU and peak memory come from wait4(), the same way as ffmpeg's.
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_cpus.h"
#include "platform/media/media_player.h"
#include "platform/runtime/main_thread_queue.h"

namespace {

using namespace vireon;
using Clock = std::chrono::steady_clock;

struct Usage {
    bool ok = false;
    double cpuSeconds = 0;
    double wallSeconds = 0;
    long maxRssKb = 0;
};

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
}

// Runs `work` in a child process; its doubles come back through a pipe.
Usage RunChild(const std::function<std::vector<double>()>& work, std::vector<double>& results) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::vector<double> out = work();
        ssize_t n = write(fds[1], out.data(), out.size() * sizeof(double));
        _exit(n >= 0 ? 0 : 1);
    }
    close(fds[1]);
    std::vector<double> buffer(64);
    ssize_t got = read(fds[0], buffer.data(), buffer.size() * sizeof(double));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Usage u;
    u.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    u.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    u.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    u.maxRssKb = usage.ru_maxrss;
    results.assign(buffer.begin(), buffer.begin() + std::max<ssize_t>(0, got) / sizeof(double));
    return u;
}

// The two cores of the two-core rows (--cpus, or the first two the process may use).
std::vector<int> twoCores;

void PinToTwoCores() {
    bench::PinTo(twoCores);
}

Usage RunCommand(const std::vector<std::string>& args, bool pinned = false) {
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (pinned)
            PinToTwoCores();
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Usage u;
    u.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    u.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    u.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    u.maxRssKb = usage.ru_maxrss;
    return u;
}

long CurrentRssKb() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Opens the clip and waits (polling the UI steps every millisecond) until it is prepared.
// Returns the seconds it took, or -1.
double PrepareAndWait(MediaPlayer& player, const std::string& clip) {
    player.url = clip;
    auto start = Clock::now();
    player.Prepare();
    while (player.isPreparing()) {
        MainThreadQueue::Instance().Drain();
        player.Tick(0);
        if (player.isPreparing())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!player.isPrepared())
        return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Goal(const char* what, double value, double limit, const char* unit, bool met) {
    std::printf("  goal: %s %.3g %s, limit %.3g %s: %s\n", what, value, unit, limit, unit,
                met ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"video_bench: the video player against ffmpeg on a 1080p clip"};
    int seconds = 60;
    std::string keep;
    app.add_option("--seconds", seconds, "length of the clip");
    app.add_option("--clip", keep, "use this clip instead of making one");
    std::string cpus;
    app.add_option("--cpus", cpus,
                   "the two CPUs of the two-core rows (default: the first two "
                   "of the process's affinity)");
    CLI11_PARSE(app, argc, argv);
    auto chosen = bench::CpusFromOption(cpus, 2);
    if (!chosen) {
        std::fprintf(stderr, "video_bench: %s\n", chosen.error().c_str());
        return 2;
    }
    twoCores = *chosen;

    auto dir =
        std::filesystem::temp_directory_path() / ("vireon-video-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string clip = keep.empty() ? (dir / "clip.mp4").string() : keep;
    if (keep.empty()) {
        std::printf("Making a %d s 1080p30 H.264 clip ...\n", seconds);
        std::fflush(stdout);
        Usage made = RunCommand({"ffmpeg",    "-v",
                                 "error",     "-y",
                                 "-f",        "lavfi",
                                 "-i",        "testsrc2=size=1920x1080:rate=30",
                                 "-f",        "lavfi",
                                 "-i",        "sine=frequency=440:sample_rate=48000",
                                 "-t",        std::to_string(seconds),
                                 "-c:v",      "libx264",
                                 "-preset",   "veryfast",
                                 "-pix_fmt",  "yuv420p",
                                 "-g",        "60",
                                 "-c:a",      "aac",
                                 "-shortest", clip});
        if (!made.ok) {
            std::fprintf(stderr, "video_bench: ffmpeg could not make the clip\n");
            return 1;
        }
    }
    const double length = seconds;

    // ffmpeg decoding the same file.
    Usage ffOne =
        RunCommand({"ffmpeg", "-v", "error", "-threads", "1", "-i", clip, "-f", "null", "-"});
    Usage ffAll = RunCommand({"ffmpeg", "-v", "error", "-i", clip, "-f", "null", "-"});
    // The same, on the two cores the real-time playback is pinned to.
    Usage ffPinned =
        RunCommand({"ffmpeg", "-v", "error", "-threads", "1", "-i", clip, "-f", "null", "-"}, true);
    if (!ffOne.ok || !ffAll.ok || !ffPinned.ok) {
        std::fprintf(stderr, "video_bench: ffmpeg could not decode the clip\n");
        return 1;
    }

    // The player as fast as it is asked: every frame decoded, converted and handed over.
    std::vector<double> r;
    Usage ours = RunChild(
        [&] {
            MediaPlayer player;
            player.SetDeterministic(true);
            if (PrepareAndWait(player, clip) < 0)
                return std::vector<double>{-1};
            player.Play();
            std::int64_t frames = 0;
            while (player.isPlaying()) {
                player.Tick(1.0 / 30.0);
                ++frames;
            }
            return std::vector<double>{static_cast<double>(player.shownFrames()),
                                       static_cast<double>(player.droppedFrames())};
        },
        r);
    double shownFast = r.empty() ? -1 : r[0];

    // Real time on two cores, ticking at 60 Hz as a window does.
    Usage realtime = RunChild(
        [&] {
            PinToTwoCores();
            MediaPlayer player;
            long baseKb = CurrentRssKb();
            if (PrepareAndWait(player, clip) < 0)
                return std::vector<double>{-1};
            long preparedKb = CurrentRssKb();
            player.Play();
            auto next = Clock::now();
            auto last = next;
            while (player.isPlaying()) {
                next += std::chrono::microseconds(16667);
                std::this_thread::sleep_until(next);
                auto now = Clock::now();
                MainThreadQueue::Instance().Drain();
                player.Tick(std::chrono::duration<double>(now - last).count());
                last = now;
            }
            return std::vector<double>{static_cast<double>(player.shownFrames()),
                                       static_cast<double>(player.droppedFrames()),
                                       static_cast<double>(baseKb),
                                       static_cast<double>(preparedKb)};
        },
        r);
    double shownReal = r.size() > 0 ? r[0] : -1;
    double dropped = r.size() > 1 ? r[1] : -1;
    double baseKb = r.size() > 2 ? r[2] : 0;
    double preparedKb = r.size() > 3 ? r[3] : 0;

    // First frame and seeks.
    Usage seeks = RunChild(
        [&] {
            std::vector<double> out;
            std::vector<double> first;
            for (int i = 0; i < 5; ++i) {
                MediaPlayer player;
                first.push_back(PrepareAndWait(player, clip));
            }
            out.push_back(Median(first));
            MediaPlayer player;
            PrepareAndWait(player, clip);
            std::mt19937 random(7);
            std::uniform_int_distribution<int> frameOf(0, static_cast<int>(length * 30) - 2);
            std::vector<double> times;
            for (int i = 0; i < 20; ++i) {
                int target = frameOf(random);
                auto start = Clock::now();
                player.SetTime(target / 30.0 + 0.001);
                while (player.frame() != target && Clock::now() - start < std::chrono::seconds(5)) {
                    player.Tick(0);
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            }
            out.push_back(Median(times));
            out.push_back(*std::max_element(times.begin(), times.end()));
            return out;
        },
        r);
    double firstFrame = r.size() > 0 ? r[0] : -1;
    double seekMedian = r.size() > 1 ? r[1] : -1;
    double seekMax = r.size() > 2 ? r[2] : -1;

    unsigned cores = std::thread::hardware_concurrency();
    std::printf("Clip: %s, %.0f s, 1920x1080 at 30 fps, keyframe every 2 s; %u hardware threads\n",
                clip.c_str(), length, cores);
    std::printf("%-44s %10s %10s %12s\n", "", "CPU s", "CPU s/s", "peak MB");
    auto row = [&](const char* name, const Usage& u) {
        std::printf("%-44s %10.2f %10.3f %12.1f\n", name, u.cpuSeconds, u.cpuSeconds / length,
                    u.maxRssKb / 1024.0);
    };
    row("ffmpeg -threads 1 -i clip -f null -", ffOne);
    row("ffmpeg -i clip -f null -", ffAll);
    row("ffmpeg -threads 1, pinned to two cores", ffPinned);
    row("player, every frame as fast as asked", ours);
    row("player, real time on two cores", realtime);
    std::printf("frames shown: %.0f as fast as asked, %.0f in real time (of %.0f)\n", shownFast,
                shownReal, length * 30);
    std::printf("dropped frames in real time on two cores: %.0f\n", dropped);
    std::printf("first frame after Prepare (median of 5): %.1f ms\n", firstFrame * 1000);
    std::printf("seek to a random frame (median of 20): %.1f ms, slowest %.1f ms\n",
                seekMedian * 1000, seekMax * 1000);
    double memoryMb = (realtime.maxRssKb - baseKb) / 1024.0;
    std::printf(
        "player memory at 1080p (peak above the process's start): %.1f MB; %.1f MB once "
        "prepared\n",
        memoryMb, (preparedKb - baseKb) / 1024.0);
    double fastRatio = ours.cpuSeconds / ffOne.cpuSeconds;
    double ratio = realtime.cpuSeconds / ffPinned.cpuSeconds;
    std::printf(
        "CPU ratio player / ffmpeg on one thread: %.2fx playing in real time on two cores "
        "(ffmpeg on the same two cores), %.2fx decoding as fast as asked (both "
        "unpinned)\n",
        ratio, fastRatio);
    // The goal is judged on real playback, what a user's battery pays, against ffmpeg under the
    // same conditions.
    Goal("CPU ratio to ffmpeg's one-thread decode, real-time playback", ratio, 1.15, "x",
         ratio <= 1.15);
    Goal("dropped frames on two cores", dropped, 0, "frames", dropped == 0 && realtime.ok);
    Goal("first frame", firstFrame * 1000, 100, "ms", firstFrame >= 0 && firstFrame < 0.1);
    Goal("seek (median)", seekMedian * 1000, 150, "ms", seekMedian >= 0 && seekMedian < 0.15);
    Goal("seek (slowest)", seekMax * 1000, 100, "ms", seekMax >= 0 && seekMax <= 0.1);
    Goal("player memory at 1080p", memoryMb, 60, "MB", memoryMb < 60);
    if (keep.empty())
        std::filesystem::remove_all(dir);
    return ours.ok && realtime.ok && seeks.ok ? 0 : 1;
}
