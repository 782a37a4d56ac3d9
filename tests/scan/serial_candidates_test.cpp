// What on a plate is the serial: the shape of a serial, the labels, the word beside a label
// on the same line, in the next column or on the line below, a code that wins over print, and
// when a printed serial is strong enough to be shown without the guide server. The readings
// are written by hand, as the frame reader would give them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/serial_candidates.h"

namespace vireon {
namespace {

// Builds a reading word by word. Lines are 40 pixels apart, words placed by their left end and
// width along the line; every word is read at every look unless a test says otherwise.
class Reading {
public:
    // A word of `line` at `start`, `width` wide, read as `text` in the first look.
    Reading& Word(int line, float start, float width, std::string text, float weakest = 99) {
        SeenWord w;
        w.text = std::move(text);
        w.confidence = 90;
        w.weakestLetter = weakest;
        w.line = line;
        w.start = start;
        w.end = start + width;
        w.across = line * 40.f;
        w.letterHeight = 20;
        w.look = 0;
        reading_.words.push_back(w);
        reading_.lines = std::max(reading_.lines, line + 1);
        return *this;
    }
    // The same word as another look read it.
    Reading& Look(int look, int line, float start, float width, std::string text) {
        Word(line, start, width, std::move(text));
        reading_.words.back().look = look;
        return *this;
    }
    Reading& Code(CodeKind kind, std::string text) {
        reading_.codes.push_back({kind, std::move(text), 0, 0});
        return *this;
    }
    const FrameReading& get() const { return reading_; }

private:
    FrameReading reading_;
};

TEST(SerialShape, FiveToTwentyCapitalsAndDigitsWithBoth) {
    struct Case {
        const char* text;
        bool serial;
    };
    const Case kCases[] = {
        {"H8A1001", true},
        {"A1B2C", true},                 // five, the fewest
        {"A1B2", false},                 // four
        {"ABCDEFGHJK0123456789", true},  // twenty, the most
        {"ABCDEFGHJK01234567890", false},
        {"12345678", false},  // no letter
        {"TERVAK", false},    // no digit
        {"h8a1001", false},   // small letters
        {"H8A-1001", false},  // a sign inside
        {"H8A 1001", false},
        {"", false},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(IsSerialShape(c.text), c.serial) << c.text;
    EXPECT_EQ(SerialInWord("H8A1001."), "H8A1001");
    EXPECT_EQ(SerialInWord(":H8A1001"), "H8A1001");
    EXPECT_EQ(SerialInWord("H8A1001-"), "");
}

TEST(SerialLabels, TheLabelsOfEveryLanguageAndTheirCommonMisreads) {
    struct Case {
        std::vector<std::string> words;
        int length;
    };
    const Case kCases[] = {
        {{"S/N"}, 1},
        {{"SN:"}, 1},
        {{"sn"}, 1},
        {{"SIN"}, 1},  // the stroke of S/N read as a letter
        {{"S1N"}, 1},
        {{"Serial", "No."}, 2},
        {{"SERIAL", "NO"}, 2},
        {{"Serial", "Number"}, 2},
        {{"Serlal", "No."}, 2},  // a letter misread
        {{"Sarjanumero"}, 1},
        {{"Sarjanumer0"}, 1},
        {{"SARJANUMERO:"}, 1},
        {{"Serienummer"}, 1},
        {{"Serial"}, 0},
        {{"Serial", "Year"}, 0},
        {{"Type"}, 0},
        {{"Sarjanum"}, 0},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(SerialLabelLength(c.words, 0), c.length) << c.words[0];
}

TEST(SerialCandidates, TheValueBesideTheLabelOnTheSameLineBeforeOtherSerials) {
    Reading r;
    r.Word(0, 0, 80, "TYPE").Word(0, 100, 100, "HX840");
    r.Word(1, 0, 40, "S/N").Word(1, 60, 140, "H8A1001");
    r.Look(1, 1, 0, 40, "S/N").Look(1, 1, 60, 140, "H8A1001");
    auto found = FindSerialCandidates(r.get());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].serial, "H8A1001");
    EXPECT_TRUE(found[0].besideLabel);
    EXPECT_TRUE(found[0].strong);
    EXPECT_EQ(found[0].source, SerialSource::Text);
    // A type code follows the serial's rules, but is no serial to show without the server.
    EXPECT_EQ(found[1].serial, "HX840");
    EXPECT_FALSE(found[1].besideLabel);
    EXPECT_FALSE(found[1].strong);
}

TEST(SerialCandidates, TheValueInTheNextColumnOrOnTheLineBelow) {
    // "Serial No. / Sarjanumero" in the label column, the serial in the value column.
    Reading column;
    column.Word(0, 0, 60, "Serial").Word(0, 70, 30, "No.").Word(0, 110, 10, "/");
    column.Word(0, 130, 180, "Sarjanumero");
    column.Word(1, 400, 140, "B8Z0311");  // the value column's line, on the label's row
    column.Word(2, 0, 60, "Year").Word(3, 400, 80, "2021");
    // The line finder gives the value its own line whose "across" is the label's.
    FrameReading reading = column.get();
    for (auto& w : reading.words) {
        if (w.line == 1)
            w.across = 0;
        if (w.line == 3)
            w.across = 80;
    }
    auto found = FindSerialCandidates(reading);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].serial, "B8Z0311");
    EXPECT_TRUE(found[0].besideLabel);

    // "SERIAL NO." above the serial, printed large under it.
    Reading above;
    above.Word(0, 0, 100, "SERIAL").Word(0, 110, 40, "NO.");
    above.Word(1, 0, 300, "D2V6835");
    found = FindSerialCandidates(above.get());
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].serial, "D2V6835");
    EXPECT_TRUE(found[0].besideLabel);

    // A line below that starts far to the right of the label is not its value.
    Reading away;
    away.Word(0, 0, 100, "SERIAL").Word(0, 110, 40, "NO.");
    away.Word(1, 600, 140, "D2V6835");
    found = FindSerialCandidates(away.get());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FALSE(found[0].besideLabel);
}

TEST(SerialCandidates, PiecesOfOneWordAreJoinedAgain) {
    // The reader split "F6B2001" where the letters stand close; a word space stays a space.
    Reading r;
    r.Word(0, 0, 40, "S/N").Word(0, 60, 12, "F").Word(0, 74, 28, "6B").Word(0, 104, 40, "200");
    r.Word(0, 147, 10, "1");
    r.Look(1, 0, 60, 97, "F6B2001");
    auto found = FindSerialCandidates(r.get());
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].serial, "F6B2001");
    EXPECT_TRUE(found[0].strong);

    Reading spaced;
    spaced.Word(0, 0, 40, "S/N").Word(0, 60, 40, "10").Word(0, 120, 60, "000");
    EXPECT_TRUE(FindSerialCandidates(spaced.get()).empty());
}

TEST(SerialCandidates, StrongOnlyWhenTheOtherScalesBearItOut) {
    struct Case {
        const char* name;
        std::vector<std::string> otherLooks;  // what looks 1 and 2 read where the serial is
        float weakest;
        const char* serial;
        bool strong;
    };
    const Case kCases[] = {
        {"read alike at another scale", {"H8A1001"}, 99, "H8A1001", true},
        {"alike once, unread once", {"H8A1001", "HBA"}, 99, "H8A1001", true},
        {"no other look", {}, 99, "H8A1001", false},
        {"another scale reads another serial", {"H8A1001", "H8A1O01"}, 99, "H8A1001", false},
        {"another scale reads it otherwise", {"H8A7001"}, 99, "H8A1001", false},
        {"a weak letter", {"H8A1001"}, 60, "H8A1001", false},
        {"a letter that prints like 0", {"DOD4560"}, 99, "DOD4560", false},
        {"a letter that prints like 1", {"D1IV162"}, 99, "D1IV162", false},
    };
    for (const Case& c : kCases) {
        Reading r;
        r.Word(0, 0, 40, "S/N").Word(0, 60, 140, c.serial, c.weakest);
        int look = 1;
        for (const auto& other : c.otherLooks)
            r.Look(look++, 0, 62, 136, other);
        auto found = FindSerialCandidates(r.get());
        ASSERT_FALSE(found.empty()) << c.name;
        EXPECT_EQ(found[0].serial, c.serial) << c.name;
        EXPECT_TRUE(found[0].besideLabel) << c.name;
        EXPECT_EQ(found[0].strong, c.strong) << c.name;
    }
}

TEST(SerialCandidates, ACodeWinsOverPrintAndHoldsTheSerialInSeveralForms) {
    Reading plate;
    plate.Word(0, 0, 40, "S/N").Word(0, 60, 140, "F6B2001").Look(1, 0, 60, 140, "F6B2001");
    plate.Code(CodeKind::DataMatrix, "H8A1001");
    auto found = FindSerialCandidates(plate.get());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].serial, "H8A1001");
    EXPECT_EQ(found[0].source, SerialSource::DataMatrix);
    EXPECT_TRUE(found[0].strong);
    EXPECT_EQ(found[1].serial, "F6B2001");

    struct Case {
        CodeKind kind;
        const char* content;
        const char* serial;  // "" for none
    };
    const Case kCases[] = {
        {CodeKind::Qr, "H8A1001", "H8A1001"},
        {CodeKind::Qr, " h8a1001\n", "H8A1001"},  // as a typed serial: trimmed, upper case
        {CodeKind::Code128, "S/N:H8A1001", "H8A1001"},
        {CodeKind::Qr, "TERVAK H8 S/N H8A1002 2021", "H8A1002"},
        {CodeKind::DataMatrix, "TERVAK F6B2001", "F6B2001"},
        {CodeKind::Qr, "F6B2001 H8A1001", ""},  // two serials and no label: neither
        {CodeKind::Qr, "https://www.example.com/", ""},
        {CodeKind::Code128, "12345678", ""},
    };
    for (const Case& c : kCases) {
        Reading r;
        r.Code(c.kind, c.content);
        found = FindSerialCandidates(r.get());
        if (*c.serial == 0) {
            EXPECT_TRUE(found.empty()) << c.content;
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.content;
        EXPECT_EQ(found[0].serial, c.serial) << c.content;
        EXPECT_EQ(SerialSourceName(found[0].source), std::string(CodeKindName(c.kind)));
    }
}

TEST(SerialCandidates, ASerialAppearsOnceWithItsBestSource) {
    Reading r;
    r.Code(CodeKind::Qr, "H8A1001");
    r.Word(0, 0, 40, "S/N").Word(0, 60, 140, "H8A1001");
    r.Word(1, 0, 140, "H8A1001");
    auto found = FindSerialCandidates(r.get());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].source, SerialSource::Qr);
}

}  // namespace
}  // namespace vireon
