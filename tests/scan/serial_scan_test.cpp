// When the scan calls a serial read: a code at once, printed serials once the guide server (or,
// without it, the device) knows them; the questions it asks, and what "Scan again" keeps.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "scan/serial_scan.h"

namespace vireon {
namespace {

// A frame that read one serial beside its label (strong: read alike at a second scale).
FrameReading Printed(const std::string& serial, bool strong = true) {
    FrameReading r;
    r.lines = 1;
    auto add = [&](float start, float width, const std::string& text, int look) {
        SeenWord w;
        w.text = text;
        w.weakestLetter = 99;
        w.start = start;
        w.end = start + width;
        w.letterHeight = 20;
        w.look = look;
        r.words.push_back(w);
    };
    add(0, 40, "S/N", 0);
    add(60, 140, serial, 0);
    if (strong)
        add(60, 140, serial, 1);
    return r;
}

FrameReading WithCode(const std::string& serial) {
    FrameReading r;
    r.codes.push_back({CodeKind::Qr, serial, 0, 0});
    return r;
}

TEST(SerialScan, ACodeIsReadOnceItLeadsWithoutAskingTheServer) {
    SerialScan scan;
    scan.AddFrame(0.0, WithCode("H8A1001"));
    EXPECT_FALSE(scan.read());
    EXPECT_EQ(scan.candidate(), "H8A1001");
    scan.AddFrame(0.2, WithCode("H8A1001"));
    ASSERT_TRUE(scan.read());
    EXPECT_EQ(scan.read()->serial, "H8A1001");
    EXPECT_EQ(scan.read()->source, SerialSource::Qr);
    EXPECT_FALSE(scan.PendingQuestion());
    // Read is read: later frames change nothing.
    scan.AddFrame(0.4, WithCode("F6B2001"));
    scan.AddFrame(0.6, WithCode("F6B2001"));
    EXPECT_EQ(scan.read()->serial, "H8A1001");
    EXPECT_EQ(scan.frames(), 2);
}

TEST(SerialScan, APrintedSerialIsAskedAboutOnceAndReadWhenTheServerKnowsIt) {
    SerialScan scan;
    scan.AddFrame(0.0, Printed("H8A1001"));
    EXPECT_FALSE(scan.PendingQuestion());
    scan.AddFrame(0.2, Printed("H8A1001"));
    EXPECT_EQ(scan.note(), SerialScan::Note::Checking);
    EXPECT_EQ(scan.PendingQuestion(), "H8A1001");
    // Asked once, however many frames lead with it before the answer.
    scan.AddFrame(0.4, Printed("H8A1001"));
    EXPECT_FALSE(scan.PendingQuestion());
    EXPECT_FALSE(scan.read());
    scan.Answer("H8A1001", ServerVerdict::Known, 0.45);
    ASSERT_TRUE(scan.read());
    EXPECT_EQ(scan.read()->source, SerialSource::Text);
}

TEST(SerialScan, ASerialTheServerDoesNotKnowLeavesTheVoteForTheNext) {
    SerialScan scan;
    // The misread leads first; the right reading comes in between.
    scan.AddFrame(0.0, Printed("VSW0386"));
    scan.AddFrame(0.1, Printed("VSW0386"));
    ASSERT_EQ(scan.PendingQuestion(), "VSW0386");
    scan.AddFrame(0.2, Printed("V5W0386"));
    scan.Answer("VSW0386", ServerVerdict::Unknown, 0.25);
    EXPECT_FALSE(scan.read());
    EXPECT_EQ(scan.candidate(), "V5W0386");
    EXPECT_EQ(scan.note(), SerialScan::Note::None);
    // A frame that reads only the serial the server does not know says so.
    scan.AddFrame(0.27, Printed("VSW0386"));
    EXPECT_EQ(scan.candidate(), "VSW0386");
    EXPECT_EQ(scan.note(), SerialScan::Note::NotKnown);
    EXPECT_FALSE(scan.PendingQuestion());
    // The unknown serial, read again, is passed over in favour of the next candidate.
    FrameReading both = Printed("VSW0386");
    SeenWord second = both.words[1];
    second.text = "V5W0386";
    second.line = 1;
    both.lines = 2;
    both.words.push_back(second);
    SeenWord label = both.words[0];
    label.line = 1;
    both.words.push_back(label);
    scan.AddFrame(0.3, both);
    ASSERT_EQ(scan.PendingQuestion(), "V5W0386");
    scan.Answer("V5W0386", ServerVerdict::Known, 0.35);
    ASSERT_TRUE(scan.read());
    EXPECT_EQ(scan.read()->serial, "V5W0386");
}

TEST(SerialScan, WithoutTheServerTheDeviceDecidesForAStrongReading) {
    struct Case {
        const char* name;
        bool strong;
        bool stored;
        bool read;
        SerialScan::Note note;
    };
    const Case kCases[] = {
        {"strong and stored", true, true, true, SerialScan::Note::None},
        {"strong, not stored", true, false, false, SerialScan::Note::CannotCheck},
        {"weak though stored", false, true, false, SerialScan::Note::CannotCheck},
    };
    for (const Case& c : kCases) {
        SerialScan scan;
        std::set<std::string> stored;
        if (c.stored)
            stored.insert("H8A1001");
        scan.storedOnDevice = [&](const std::string& s) { return stored.count(s) > 0; };
        scan.AddFrame(0.0, Printed("H8A1001", c.strong));
        scan.AddFrame(0.2, Printed("H8A1001", c.strong));
        ASSERT_EQ(scan.PendingQuestion(), "H8A1001") << c.name;
        scan.Answer("H8A1001", ServerVerdict::Unreachable, 0.2);
        EXPECT_EQ(scan.read().has_value(), c.read) << c.name;
        if (!c.read) {
            EXPECT_EQ(scan.note(), c.note) << c.name;
            EXPECT_EQ(scan.candidate(), "H8A1001") << c.name;
        }
    }
}

TEST(SerialScan, ScanAgainForgetsTheReadAndAsksAgainWhatCouldNotBeAsked) {
    SerialScan scan;
    scan.AddFrame(0.0, Printed("H8A1001"));
    scan.AddFrame(0.2, Printed("H8A1001"));
    scan.Answer(*scan.PendingQuestion(), ServerVerdict::Known, 0.2);
    ASSERT_TRUE(scan.read());
    scan.Restart();
    EXPECT_FALSE(scan.read());
    EXPECT_EQ(scan.candidate(), "");
    EXPECT_EQ(scan.frames(), 0);
    // The server's "known" is kept: read again as soon as it leads, without a question.
    scan.AddFrame(1.0, Printed("H8A1001"));
    scan.AddFrame(1.2, Printed("H8A1001"));
    EXPECT_FALSE(scan.PendingQuestion());
    EXPECT_TRUE(scan.read());

    // A serial the server could not be asked about is asked again after "Scan again".
    SerialScan offline;
    offline.AddFrame(0.0, Printed("F6B2001"));
    offline.AddFrame(0.2, Printed("F6B2001"));
    offline.Answer(*offline.PendingQuestion(), ServerVerdict::Unreachable, 0.2);
    offline.AddFrame(0.4, Printed("F6B2001"));
    EXPECT_FALSE(offline.PendingQuestion());
    offline.Restart();
    offline.AddFrame(1.0, Printed("F6B2001"));
    offline.AddFrame(1.2, Printed("F6B2001"));
    EXPECT_EQ(offline.PendingQuestion(), "F6B2001");
}

}  // namespace
}  // namespace vireon
