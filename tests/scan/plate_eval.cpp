// plate_eval: reads a generated plate set and prints, for each case, what was read. A tool for
// working on the reading; the test of record is plate_set_test.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <set>

#include "plate_reading.h"
#include "plate_set.h"
#include "platform/media/picture_loader.h"
#include "platform/scan/frame_reader.h"
#include "scan/serial_candidates.h"

int main(int argc, char** argv) {
    int count = 42;
    unsigned seed = 7;
    int threads = 2;
    // Below zero reads every case.
    int only = -1;
    bool verbose = false, verbose2 = false;
    std::string dump;
    float first = 26, second = 36, third = 20;
    int frames = 0;
    bool offline = false;
    CLI::App cli{"plate_eval"};
    cli.add_option("--count", count);
    cli.add_option("--seed", seed);
    cli.add_option("--threads", threads);
    cli.add_option("--only", only);
    cli.add_option("--dump", dump, "write case --only as PNG here");
    cli.add_flag("-v", verbose);
    cli.add_flag("--all-looks", verbose2);
    cli.add_option("--first", first);
    cli.add_option("--second", second);
    cli.add_option("--third", third);
    cli.add_option("--frames", frames, "read as the screen does, at most this many frames a plate");
    cli.add_flag("--offline", offline);
    CLI11_PARSE(cli, argc, argv);
    vireon::FrameReaderOptions options = vireon::SerialReaderOptions(threads);
    // The three heights replace those of the standard options: --first sets the main letter
    // height, --second and --third the two others, so that other heights can be tried without a
    // rebuild.
    options.letterHeight = first;
    options.otherLetterHeights = {second, third};
    auto reader = vireon::FrameReader::Create(options);
    if (!reader) {
        std::cerr << reader.error() << "\n";
        return 1;
    }
    auto cases = vireon::testing::PlateSet(count, seed);
    int right = 0, wrong = 0, none = 0, weakRight = 0;
    double total = 0;
    // The whole set is made first and the others are skipped here, so --only 5 reads the same
    // plate that a full run lists as number 5.
    for (int i = 0; i < int(cases.size()); ++i) {
        if (only >= 0 && i != only)
            continue;
        // With --frames a plate is read over several frames with a server's answers, as on the
        // screen; without it, one picture is read once and its candidates are judged directly.
        if (frames > 0) {
            // The serials the pretended server knows: three fixed ones and those of the whole set.
            // A misreading that happens to be another plate's serial is therefore confirmed as
            // Known, and counts as wrong below.
            std::set<std::string> fleet = {"H8A1001", "H8A1002", "F6B2001"};
            for (const auto& c : cases)
                fleet.insert(c.design.serial);
            auto server = [&](const std::string& serial) {
                // Offline comes first, so the fleet is not asked at all and every serial gets
                // Unreachable.
                return offline               ? vireon::ServerVerdict::Unreachable
                       : fleet.count(serial) ? vireon::ServerVerdict::Known
                                             : vireon::ServerVerdict::Unknown;
            };
            auto outcome = vireon::testing::ReadPlate(**reader, cases[i], frames, server, {},
                                                      verbose ? &std::cout : nullptr);
            total += outcome.secondsPerFrame;
            // Nothing shown is kept apart from a wrong serial: the first is a plate not read, the
            // second an error the user would see.
            const char* verdict = outcome.shown.empty()                     ? "none"
                                  : outcome.shown == cases[i].design.serial ? "ok"
                                                                            : "WRONG";
            if (outcome.shown.empty())
                ++none;
            else if (outcome.shown == cases[i].design.serial)
                ++right;
            else
                ++wrong;
            std::printf("%3d %-6s %-18s %-10s %d frames %6.0f ms  %s  [%s]\n", i, verdict,
                        outcome.shown.c_str(), outcome.source.c_str(), outcome.frames,
                        outcome.secondsPerFrame * 1000, cases[i].Describe().c_str(),
                        outcome.candidate.c_str());
            // The rest of the loop is for single pictures, so --dump and --all-looks have no
            // effect together with --frames.
            continue;
        }
        auto picture = vireon::testing::MakePlatePicture(cases[i].design);
        // Every case that gets here writes to the same path, hence the pairing with --only;
        // otherwise the last case is the one that remains. A failed write is reported and the
        // reading goes on.
        if (!dump.empty()) {
            if (vireon::Status written = vireon::PictureLoader::WritePng(*picture, dump); !written)
                std::fprintf(stderr, "%s\n", written.error().c_str());
        }
        auto luma = vireon::LumaFromPicture(*picture);
        auto reading = (*reader)->Read(luma);
        total += reading.seconds;
        auto candidates = vireon::FindSerialCandidates(reading);
        std::string shown = "-";
        const char* verdict = "none";
        // Only a strong first candidate counts as read. If the first is weak the plate counts as
        // not read, even when its serial is right; that case is tallied in weakRight to show how
        // near the reading came.
        if (!candidates.empty() && candidates[0].strong) {
            shown = candidates[0].serial;
            verdict = shown == cases[i].design.serial ? "ok" : "WRONG";
            (shown == cases[i].design.serial ? right : wrong)++;
        } else {
            ++none;
            if (!candidates.empty() && candidates[0].serial == cases[i].design.serial)
                ++weakRight;
        }
        std::printf("%3d %-6s %-18s %6.0f ms lines %2d  %s", i, verdict, shown.c_str(),
                    reading.seconds * 1000, reading.lines, cases[i].Describe().c_str());
        // Lists the weak candidates at any place, also those behind a strong first one.
        for (const auto& c : candidates)
            if (!c.strong)
                std::printf("  [weak %s %.0f%s]", c.serial.c_str(), c.confidence,
                            c.besideLabel ? " labelled" : "");
        std::printf("\n");
        // Look 0 is the first pass over the picture; words from later looks are printed as
        // "again", and only with --all-looks.
        if (verbose) {
            for (const auto& w : reading.words)
                if (w.look == 0 || verbose2)
                    std::printf(
                        "     line %2d  %-26s conf %5.1f weakest %5.1f %s at %6.0f..%6.0f across "
                        "%6.0f h %4.1f\n",
                        w.line, w.text.c_str(), w.confidence, w.weakestLetter,
                        w.look ? "again" : "first", w.start, w.end, w.across, w.letterHeight);
            for (const auto& c : reading.codes)
                std::printf("     code %s %s\n", vireon::CodeKindName(c.kind), c.text.c_str());
        }
    }
    // Counts the cases actually read, so with --only it is 1. It is 0 when --only names no case,
    // which is why the divisions below use at least 1.
    int n = right + wrong + none;
    // With --frames the time is the mean of each plate's own seconds per frame, so a plate that
    // took many frames weighs no more than one that took few; the weak count then stays 0.
    std::printf(
        "read %d of %d (%.1f %%), wrong %d, not read %d (of which the top weak candidate was right "
        "%d), %.0f ms a frame\n",
        right, n, 100.0 * right / std::max(1, n), wrong, none, weakRight,
        total * 1000 / std::max(1, n));
    // Wrong readings do not change the exit code; only a reader that cannot be created or a bad
    // command line does.
    return 0;
}
