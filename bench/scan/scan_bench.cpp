// Reading type plates at 1280x720 on two cores: the time a frame takes the scan's reader, for
// codes and for printed text, against the command-line readers on the same pictures in the
// same run, each run on the same two CPUs:
//   codes: `ZXingReader -format QRCode,DataMatrix,Code128 -norotate -noscale FILE` (zxing-cpp's
//          own tool, with the hints the scan uses: try harder, no rotated or downscaled pass),
//          against the scan's code reading of the frame (ReadCodes);
//   text:  `tesseract FILE stdout`, against the scan's whole reading of the frame (codes and the
//          lines of print, each serial line read at three scales), which is what every camera
//          frame costs.
// The peers' times are those of a command: starting, loading the picture and (tesseract) its
// model, reading; the scan's are a frame's, the picture already in memory and the engines
// loaded once, as on the scan screen. The engines' loading is printed on its own.
//
// Goals: the scan's time a frame at most 1.2x the peer's, and at most 150 ms a frame for text.
//
// Usage: scan_bench [--pictures N] [--runs R] [--cpus LIST]
//   --cpus    the two CPUs to run on (default: the first two this process may use)
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_cpus.h"
#include "plate_set.h"
#include "platform/media/picture_loader.h"
#include "platform/scan/code_reader.h"
#include "platform/scan/frame_reader.h"
#include "scan/serial_candidates.h"

namespace {

using namespace vireon;
using namespace vireon::testing;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a command, its output into `out`; the wall time it took.
double RunCommand(const std::string& command, std::string& out) {
    fs::path file =
        fs::temp_directory_path() / ("vireon-scan-bench-out-" + std::to_string(getpid()));
    auto start = Clock::now();
    int status = std::system((command + " >" + file.string() + " 2>/dev/null").c_str());
    double seconds = Since(start);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    out = text.str();
    fs::remove(file);
    if (!WIFEXITED(status))
        out += "\n(ended by a signal)";
    return seconds;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Picture720 {
    std::string path;
    std::string serial;
    LumaImage luma;
};

std::vector<Picture720> MakePictures(const fs::path& dir, int count, bool codes,
                                     std::uint32_t seed) {
    std::vector<Picture720> pictures;
    std::vector<PlateCase> cases = PlateSet(count, seed);
    for (int i = 0; i < count; ++i) {
        PlateDesign design = cases[i].design;
        design.width = 1280;
        design.height = 720;
        design.code = codes ? static_cast<PlateCode>(1 + i % 3) : PlateCode::None;
        auto picture = MakePlatePicture(design);
        if (!picture)
            continue;
        std::string path =
            (dir / ((codes ? "code_" : "text_") + std::to_string(i) + ".png")).string();
        if (!PictureLoader::WritePng(*picture, path))
            continue;
        pictures.push_back({path, design.serial, LumaFromPicture(*picture)});
    }
    return pictures;
}

void Goal(const char* what, double ours, double peer, double limit) {
    double ratio = peer > 0 ? ours / peer : 0;
    std::printf("%s: %.1f ms a frame / peer %.1f ms = %.2fx (goal: at most %.1fx): %s\n", what,
                ours * 1000, peer * 1000, ratio, limit, ratio <= limit ? "met" : "not met");
}

}  // namespace

int main(int argc, char** argv) {
    int count = 12;
    int runs = 3;
    std::string cpus;
    CLI::App cli{"scan_bench: reading type plates at 1280x720 on two cores"};
    cli.add_option("--pictures", count, "pictures of each kind");
    cli.add_option("--runs", runs, "times each picture is read (the median counts)");
    cli.add_option("--cpus", cpus, "the two CPUs, as 0,1");
    CLI11_PARSE(cli, argc, argv);
    auto chosen = bench::CpusFromOption(cpus, 2);
    if (!chosen || !bench::PinTo(*chosen)) {
        std::fprintf(stderr, "scan_bench: cannot run on the CPUs \"%s\"\n", cpus.c_str());
        return 1;
    }
    cpus = bench::CpuListText(*chosen);
    fs::path dir = fs::temp_directory_path() / ("vireon-scan-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::vector<Picture720> codePictures = MakePictures(dir, count, true, 31);
    std::vector<Picture720> textPictures = MakePictures(dir, count, false, 47);
    std::string tiny = (dir / "tiny.png").string();
    {
        Picture blank;
        blank.width = blank.height = 16;
        blank.rgba.assign(16 * 16 * 4, 255);
        if (Status written = PictureLoader::WritePng(blank, tiny); !written) {
            std::fprintf(stderr, "%s\n", written.error().c_str());
            return 1;
        }
    }
    std::printf("%zu pictures with a code and %zu with print only, 1280x720, on CPUs %s\n",
                codePictures.size(), textPictures.size(), cpus.c_str());

    auto loadStart = Clock::now();
    auto made = FrameReader::Create(SerialReaderOptions(2));
    if (!made) {
        std::fprintf(stderr, "scan_bench: %s\n", made.error().c_str());
        return 1;
    }
    FrameReader& reader = **made;
    std::printf("the scan's reader: two threads, engines loaded in %.0f ms\n",
                Since(loadStart) * 1000);

    // Codes.
    std::vector<double> ours, peer;
    int oursRead = 0, peerRead = 0;
    for (const Picture720& p : codePictures) {
        std::vector<double> times;
        bool read = false;
        for (int r = 0; r < runs; ++r) {
            auto start = Clock::now();
            auto codes = ReadCodes(p.luma);
            times.push_back(Since(start));
            read = !codes.empty() && codes[0].text == p.serial;
        }
        ours.push_back(Median(times));
        oursRead += read;
        times.clear();
        std::string out;
        for (int r = 0; r < runs; ++r)
            times.push_back(RunCommand(
                "ZXingReader -format QRCode,DataMatrix,Code128 -norotate -noscale '" + p.path + "'",
                out));
        peer.push_back(Median(times));
        peerRead += out.find("\"" + p.serial + "\"") != std::string::npos;
    }
    double oursCodes = Median(ours), peerCodes = Median(peer);
    // What a command costs before it reads anything: started on a picture of 16x16 pixels.
    auto startOnly = [&](const std::string& command) {
        std::vector<double> times;
        std::string out;
        for (int r = 0; r < runs; ++r)
            times.push_back(RunCommand(
                command + " '" + tiny + "'" + (command == "tesseract" ? " stdout" : ""), out));
        return Median(times);
    };
    std::printf("codes: ours read %d of %zu, ZXingReader %d of %zu\n", oursRead,
                codePictures.size(), peerRead, codePictures.size());
    std::printf("ZXingReader on a blank 16x16 picture: %.1f ms (its start and exit)\n",
                startOnly("ZXingReader") * 1000);
    Goal("codes, the scan against ZXingReader", oursCodes, peerCodes, 1.2);

    // Text: the whole frame, as the scan reads each camera frame.
    ours.clear();
    peer.clear();
    oursRead = peerRead = 0;
    for (const Picture720& p : textPictures) {
        std::vector<double> times;
        bool read = false;
        for (int r = 0; r < runs; ++r) {
            auto start = Clock::now();
            FrameReading reading = reader.Read(p.luma);
            times.push_back(Since(start));
            auto candidates = FindSerialCandidates(reading);
            read = !candidates.empty() && candidates[0].serial == p.serial;
        }
        ours.push_back(Median(times));
        oursRead += read;
        times.clear();
        std::string out;
        for (int r = 0; r < runs; ++r)
            times.push_back(RunCommand("tesseract '" + p.path + "' stdout", out));
        peer.push_back(Median(times));
        peerRead += out.find(p.serial) != std::string::npos;
    }
    double oursText = Median(ours), peerText = Median(peer);
    std::printf("text: ours had the serial first %d of %zu, tesseract's text held it %d of %zu\n",
                oursRead, textPictures.size(), peerRead, textPictures.size());
    std::printf("tesseract on a blank 16x16 picture: %.1f ms (its start, model and exit)\n",
                startOnly("tesseract") * 1000);
    Goal("text, the scan's whole frame against tesseract", oursText, peerText, 1.2);
    std::printf("text, the scan's whole frame: %.1f ms (goal: at most 150 ms a frame): %s\n",
                oursText * 1000, oursText <= 0.150 ? "met" : "not met");
    fs::remove_all(dir);
    return 0;
}
