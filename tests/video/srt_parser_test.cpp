// The subtitle reader on a table of small SRT texts: the states, time lines, joins, mixed
// line ends, encodings, and the lookup by time with its inclusive ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/text/utf8.h"
#include "video/model/srt_parser.h"

namespace vireon {
namespace {

// A plain copy of a parsed cue that can be compared and written as a literal. The defaulted
// comparison is exact on the doubles, so the expected times must be the very values the parser
// computes.
struct Cue {
    std::int32_t index;
    double from;
    double to;
    std::string text;
    bool operator==(const Cue&) const = default;
};

// Found by GoogleTest when a comparison fails, so that the message shows the cues' values instead
// of raw bytes.
std::ostream& operator<<(std::ostream& os, const Cue& c) {
    return os << "{" << c.index << ", " << c.from << ", " << c.to << ", \"" << c.text << "\"}";
}

// Leaves out Length, which has a test of its own.
std::vector<Cue> Cues(const SRTParser& parser) {
    std::vector<Cue> cues;
    for (const auto& s : parser.subtitles())
        cues.push_back({s.Index, s.From, s.To, s.Text});
    return cues;
}

// Returns copies, as the parser ends with this call.
std::vector<Cue> Parse(const std::string& text) {
    SRTParser parser;
    parser.Load(text);
    return Cues(parser);
}

const std::string kStandard =
    "1\n00:00:01,000 --> 00:00:04,000\nHello\n\n2\n00:00:05,000 --> 00:00:06,500\nWorld\n\n";

// Each case compares the whole list, so an extra, missing or reordered cue fails it, and an empty
// list means that nothing was kept. Times have the form days.hours:minutes:seconds with parts left
// out: "00:01" is one minute (60 s), "1.00:00:01" is 86400 + 1 = 86401 s, and a bare "2" is two
// days, 172800 s. An hour of 24 or a minute or second of 60 is rejected and not carried over.
TEST(SrtParserTest, TableOfTexts) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Cue> cues;
    };
    // Shared by the cases that differ only in line ends or in a missing final line break, which
    // must not change the result.
    const std::vector<Cue> standard = {{1, 1.0, 4.0, "Hello"}, {2, 5.0, 6.5, "World"}};
    const Case cases[] = {
        {"standard", kStandard, standard},
        {"no final line break",
         "1\n00:00:01,000 --> 00:00:04,000\nHello\n\n2\n00:00:05,000 --> 00:00:06,500\nWorld",
         standard},
        {"mixed line ends",
         "1\r\n00:00:01,000 --> 00:00:04,000\rHello\n\r\n2\r00:00:05,000 --> "
         "00:00:06,500\nWorld\r\n",
         standard},
        {"two text lines show as two lines",
         "1\n00:00:01,000 --> 00:00:02,000\nHello\nworld\n\n",
         {{1, 1, 2, "Hello\nworld"}}},
        {"text is at once an empty line",
         "1\n00:00:01,000 --> 00:00:02,000\n\n2\n",
         {{1, 1, 2, ""}}},
        {"a line of blanks is text and does not end the cue",
         "1\n00:00:01,000 --> 00:00:02,000\nA\n  \nB\n\n",
         {{1, 1, 2, "A\n  \nB"}}},
        {"no blanks around the arrow", "7\n00:00:01,000-->00:00:02,000\nx\n", {{7, 1, 2, "x"}}},
        {"points instead of commas", "1\n00:00:01.250 --> 00:00:02.5\nx\n", {{1, 1.25, 2.5, "x"}}},
        {"minutes only and days", "1\n00:01 --> 1.00:00:01\nx\n", {{1, 60, 86401, "x"}}},
        {"a bare number is days", "1\n0 --> 2\nx\n", {{1, 0, 172800, "x"}}},
        {"a leading minus is a time before the start",
         "1\n-00:00:01,500 --> -1\nx\n",
         {{1, -1.5, -86400, "x"}}},
        {"seven fraction digits",
         "1\n00:00:00.0000001 --> 00:00:01.1234567\nx\n",
         {{1, 1e-7, 1.1234567, "x"}}},
        {"blank lines and text before the first cue are skipped",
         "\n\nnotes\n\n\n3\n00:00:01,000 --> 00:00:02,000\nx\n\n\n\n4\n00:00:03,000 --> "
         "00:00:04,000\ny\n",
         {{3, 1, 2, "x"}, {4, 3, 4, "y"}}},
        {"index with blanks and a sign",
         " +5 \n00:00:01,000 --> 00:00:02,000\nx\n",
         {{5, 1, 2, "x"}}},
        // A malformed time line: the text and the next index are tried as time lines; the
        // next good time line makes a cue with the old index and the new times and text.
        {"malformed time line merges into the next cue",
         "1\n00:00:01 -> 00:00:02\nlost\n\n2\n00:00:05,000 --> 00:00:06,000\nkept\n",
         {{1, 5, 6, "kept"}}},
        {"position hints make the line invalid", "1\n00:00:01,000 --> 00:00:02,000 X1:10\nx\n", {}},
        {"hours 24", "1\n24:00:00,000 --> 24:00:01,000\nx\n", {}},
        {"minutes 60", "1\n00:60:00,000 --> 00:60:01,000\nx\n", {}},
        {"seconds 60", "1\n00:00:60,000 --> 00:00:61,000\nx\n", {}},
        {"eight fraction digits", "1\n00:00:01.12345678 --> 00:00:02,000\nx\n", {}},
        {"three times", "1\n00:00:01,000 --> 00:00:02,000 --> 00:00:03,000\nx\n", {}},
        {"index too large for 32 bits", "2147483648\n00:00:01,000 --> 00:00:02,000\nx\n", {}},
        {"empty text", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Parse(c.text), c.cues);
    }
}

// From the standard text: 4.0 - 1.0 is 3.0, and 6.5 - 5.0 is 1.5.
TEST(SrtParserTest, LengthIsEndMinusStart) {
    SRTParser parser;
    parser.Load(kStandard);
    ASSERT_EQ(parser.subtitles().size(), 2u);
    EXPECT_DOUBLE_EQ(parser.subtitles()[0].Length, 3.0);
    EXPECT_DOUBLE_EQ(parser.subtitles()[1].Length, 1.5);
}

// A and B meet at 2.0, where both inclusive ends match and the earlier cue A is returned. D (6 to
// 7) lies wholly inside C (5 to 8), so 6.5 gives C. The end 8.0 still matches, while 8.01 does
// not.
TEST(SrtParserTest, GetForTimeHasInclusiveEndsAndTheFirstCueWins) {
    SRTParser parser;
    parser.Load(
        "1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n00:00:02,000 --> 00:00:03,000\nB\n\n"
        "3\n00:00:05,000 --> 00:00:08,000\nC\n\n4\n00:00:06,000 --> 00:00:07,000\nD\n");
    struct Case {
        float time;
        const char* text;  // null: no cue
    };
    const Case cases[] = {
        {0.5f, nullptr}, {1.0f, "A"},     {1.5f, "A"}, {2.0f, "A"}, {2.5f, "B"},
        {3.0f, "B"},     {4.0f, nullptr}, {6.5f, "C"}, {8.0f, "C"}, {8.01f, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        const SubtitleBlock* cue = parser.GetForTime(c.time);
        if (!c.text) {
            EXPECT_EQ(cue, nullptr);
        } else {
            // Fatal, so that a missing cue ends the test before the next line dereferences it.
            ASSERT_NE(cue, nullptr);
            EXPECT_EQ(cue->Text, c.text);
        }
    }
}

// Gives each test a directory named after the process id, so test processes running side by side
// do not share files. The member initialiser creates it before the test body and TearDown removes
// it with its contents, so the next test in the same process starts with an empty one.
class SrtFileTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes) {
        auto path = dir / name;
        // Binary mode keeps the line ends and encoded bytes as given. The temporary stream is
        // closed at the end of this statement, so the file is complete before its path is
        // returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir = [] {
        auto d =
            std::filesystem::temp_directory_path() / ("vireon-srt-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
};

// Writes the byte order mark and then each 16-bit unit in the chosen order: "A" is 41 00 in
// little-endian and 00 41 in big-endian. The first text is widened char by char and so must be
// ASCII; other characters go in through extra.
std::string Utf16(const std::string& ascii, bool bigEndian, const std::u16string& extra) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    std::u16string all(ascii.begin(), ascii.end());
    all += extra;
    for (char16_t u : all) {
        char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xff);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

// The same cue in five encodings must come out as the same UTF-8 text. In the Windows-1252 case
// the bytes E4, F6 and 80 stand for ä, ö and the euro sign; a lone E4 followed by "h" is not valid
// UTF-8, which sets that case apart from the first.
TEST_F(SrtFileTest, EncodingsAreReadAndTheMarkDropped) {
    const std::string head = "1\n00:00:01,000 --> 00:00:02,000\n";
    struct Case {
        const char* name;
        std::string bytes;
        TextEncoding encoding;
    };
    const Case cases[] = {
        {"utf-8", head + "S\xC3\xA4h\xC3\xB6 \xE2\x82\xAC", TextEncoding::Utf8},
        {"utf-8 with mark", "\xEF\xBB\xBF" + head + "S\xC3\xA4h\xC3\xB6 \xE2\x82\xAC",
         TextEncoding::Utf8Bom},
        {"utf-16 le", Utf16(head, false, u"S\u00e4h\u00f6 \u20ac"), TextEncoding::Utf16Le},
        {"utf-16 be", Utf16(head, true, u"S\u00e4h\u00f6 \u20ac"), TextEncoding::Utf16Be},
        {"windows-1252", head + "S\xE4h\xF6 \x80", TextEncoding::Windows1252},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, which is read before the next one is written.
        auto parser = SRTParser::FromFile(Write("cue.srt", c.bytes));
        ASSERT_TRUE(parser) << parser.error();
        EXPECT_EQ(parser->encoding(), c.encoding);
        ASSERT_EQ(parser->subtitles().size(), 1u) << "the mark is not part of the first index";
        EXPECT_EQ(parser->subtitles()[0].Text, "S\xC3\xA4h\xC3\xB6 \xE2\x82\xAC");
    }
}

// Having no path is an ordinary state: both an absent and an empty one succeed with zero cues, and
// a lookup then returns null. A path that names something unreadable is an error instead.
TEST_F(SrtFileTest, NoPathGivesNoCuesAndAnUnreadableFileFails) {
    for (const std::optional<std::string>& path :
         {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        auto parser = SRTParser::FromFile(path);
        ASSERT_TRUE(parser);
        EXPECT_TRUE(parser->subtitles().empty());
        EXPECT_EQ(parser->GetForTime(1.0f), nullptr);
    }
    EXPECT_FALSE(SRTParser::FromFile((dir / "missing.srt").string()));
    EXPECT_FALSE(SRTParser::FromFile(dir.string())) << "a directory is not a file";
}

TEST_F(SrtFileTest, RandomlyDamagedFilesGiveTheCuesTheyStillHold) {
    // A file of the sample guide in each of its encodings, damaged at random many times: the
    // reader never fails on its bytes, every cue's text is valid UTF-8, and a lookup at any
    // time finds a cue that covers it or none.
    std::ifstream in(VIREON_SAMPLE_DIR "/guides/harvester-h8/tree/subtitles/daily_check_en.srt",
                     std::ios::binary);
    const std::string sample{std::istreambuf_iterator<char>(in), {}};
    // A sample that cannot be opened reads as an empty string; this stops the test there, before
    // it damages nothing and proves nothing.
    ASSERT_GT(sample.size(), 100u);
    std::u16string wide;
    for (char c : sample) {
        // The step through unsigned char keeps a byte of 0x80 or above from being sign-extended
        // into 0xFFxx.
        wide += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    const std::string originals[] = {sample, "\xEF\xBB\xBF" + sample, Utf16("", false, wide),
                                     Utf16("", true, wide)};
    // The fixed seed gives the same damage on every run, so a failing round can be repeated.
    std::mt19937 random(99);
    const std::string pieces[] = {"-->", "\n", "\r", ":", ",", "\xFF", "\xC3", "999999999999", " "};
    std::size_t cues = 0;
    for (const std::string& original : originals) {
        for (int round = 0; round < 250; ++round) {
            std::string bytes = original;
            // One to six injuries per round. Erasing can empty a short text, and the check for
            // that also keeps the modulo below from dividing by zero.
            for (int c = 1 + static_cast<int>(random() % 6); c > 0 && !bytes.empty(); --c) {
                std::size_t at = random() % bytes.size();
                switch (random() % 4) {
                    case 0:
                        bytes[at] = static_cast<char>(random());
                        break;
                    case 1:
                        // The pieces are mostly ones the reader gives meaning to, such as arrows,
                        // line ends and separators, along with stray bytes and a number too large
                        // for an index.
                        bytes.insert(at, pieces[random() % std::size(pieces)]);
                        break;
                    case 2:
                        // Removes up to 15 bytes; a count that runs past the end stops at the end.
                        bytes.erase(at, random() % 16);
                        break;
                    default:
                        // Cuts the file off at a random point but keeps at least one byte.
                        bytes.resize(std::max<std::size_t>(at, 1));
                        break;
                }
            }
            auto parser = SRTParser::FromFile(Write("damaged.srt", bytes));
            ASSERT_TRUE(parser) << parser.error();
            for (const SubtitleBlock& cue : parser->subtitles()) {
                EXPECT_TRUE(IsValidUtf8(cue.Text)) << round;
                // The lookup takes a float while From is a double, so rounding can move the time
                // slightly outside the cue. Finding nothing is therefore accepted, and the bounds
                // below allow a millisecond. An earlier overlapping cue may also be the one found,
                // so only its range is checked.
                const SubtitleBlock* found = parser->GetForTime(static_cast<float>(cue.From));
                if (found) {
                    EXPECT_LE(found->From, cue.From + 1e-3);
                    EXPECT_GE(found->To, cue.From - 1e-3);
                }
            }
            cues += parser->subtitles().size();
        }
    }
    // Four encodings of 250 rounds make 1000 files, so this asks for more than one cue per file on
    // average. Without it, a reader that returned nothing would pass the loop.
    EXPECT_GT(cues, 1000u) << "most damage leaves most cues readable";
}

TEST(SrtParserTest, NotesSayWhatWasSkipped) {
    SRTParser parser;
    std::vector<SrtNote> notes;
    parser.Load("stray\n1\n00:00:01 -> 00:00:02\n00:00:01,000 --> 00:00:02,000\nx\n", &notes);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].kind, SrtNote::Kind::StrayLine);
    EXPECT_EQ(notes[0].line, 1);
    EXPECT_EQ(notes[1].kind, SrtNote::Kind::BadTimeLine);
    EXPECT_EQ(notes[1].line, 3);
    EXPECT_EQ(notes[2].kind, SrtNote::Kind::Cue);
    EXPECT_EQ(notes[2].line, 4);
}

}  // namespace
}  // namespace vireon
