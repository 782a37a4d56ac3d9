// How well the scan reads type plates: a generated set of plate photographs (plate_set.h: the
// sample serials and random ones, four layouts, six fonts, with and without a QR code, Data
// Matrix or Code 128, taken turned by up to 20 degrees, at a slant, out of focus, grainy, dim,
// with a glare spot, at 640x480 to 1920x1080), each read as the scan screen reads it: frames
// of the plate 0.2 s apart, each with its own grain, at most ten (two seconds of holding the
// phone still), voted on and checked.
//
// The guide server's answer here is its knowledge of the fleet: it knows the serial of every
// plate of the set and the sample serials, so a misread is unknown to it unless it happens to
// be another machine's serial. (The screen's own requests to the real server are tested in
// scan_screen_test.cpp.) The same frames are also read as by a device without a connection
// that holds the guide of every serial, which shows a code or a strong printed serial.
//
// Read correctly: the serial shown is the plate's. Wrong: a serial shown that is not the
// plate's; there must be none, connected or not.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

#include "plate_reading.h"
#include "plate_set.h"
#include "platform/scan/frame_reader.h"
#include "scan/serial_candidates.h"

namespace vireon::testing {
namespace {

// Five plates in each of the 21 conditions.
constexpr int kPlates = 105;
constexpr std::uint32_t kSeed = 2027;
constexpr int kMaxFrames = 10;

TEST(PlateSet, AtLeast95PercentReadCorrectlyAndNoneShownWrong) {
    auto made = FrameReader::Create(SerialReaderOptions(2));
    ASSERT_TRUE(made.ok()) << made.error();
    FrameReader& reader = **made;
    std::vector<PlateCase> cases = PlateSet(kPlates, kSeed);
    std::set<std::string> fleet = {"H8A1001", "H8A1002", "F6B2001"};
    for (const PlateCase& c : cases)
        fleet.insert(c.design.serial);
    auto server = [&](const std::string& serial) {
        return fleet.count(serial) ? ServerVerdict::Known : ServerVerdict::Unknown;
    };

    struct Tally {
        int plates = 0, read = 0, wrong = 0, readOffline = 0, wrongOffline = 0;
    };
    std::map<std::string, Tally> byCondition;
    Tally all;
    double seconds = 0;
    int frames = 0;
    for (const PlateCase& c : cases) {
        PlateOutcome outcome = ReadPlate(reader, c, kMaxFrames, server);
        seconds += outcome.secondsPerFrame * outcome.frames;
        frames += outcome.frames;
        for (Tally* t : {&byCondition[c.condition->name], &all}) {
            ++t->plates;
            t->read += outcome.shown == c.design.serial;
            t->wrong += !outcome.shown.empty() && outcome.shown != c.design.serial;
            t->readOffline += outcome.shownOffline == c.design.serial;
            t->wrongOffline +=
                !outcome.shownOffline.empty() && outcome.shownOffline != c.design.serial;
        }
        if (outcome.shown != c.design.serial)
            std::printf("  not read: %s (candidate \"%s\")\n", c.Describe().c_str(),
                        outcome.candidate.c_str());
        EXPECT_TRUE(outcome.shown.empty() || outcome.shown == c.design.serial)
            << c.Describe() << " shown as " << outcome.shown;
        EXPECT_TRUE(outcome.shownOffline.empty() || outcome.shownOffline == c.design.serial)
            << c.Describe() << " shown offline as " << outcome.shownOffline;
    }
    std::printf("%-34s %6s %6s %6s %9s %9s\n", "condition", "plates", "read", "wrong", "offline",
                "off.wrong");
    for (const auto& [name, t] : byCondition)
        std::printf("%-34s %6d %6d %6d %9d %9d\n", name.c_str(), t.plates, t.read, t.wrong,
                    t.readOffline, t.wrongOffline);
    std::printf("%-34s %6d %6d %6d %9d %9d\n", "all", all.plates, all.read, all.wrong,
                all.readOffline, all.wrongOffline);
    std::printf("read correctly %.1f %% (offline %.1f %%), %.1f frames and %.0f ms a frame\n",
                100.0 * all.read / all.plates, 100.0 * all.readOffline / all.plates,
                double(frames) / all.plates, 1000 * seconds / std::max(1, frames));
    EXPECT_GE(all.read * 100, all.plates * 95);
    EXPECT_EQ(all.wrong, 0);
    EXPECT_EQ(all.wrongOffline, 0);
}

}  // namespace
}  // namespace vireon::testing
