// Line breaks: at spaces; a word wider than the line is broken where the break shows (after a
// hyphen or slash of its own, else with a hyphen added), never in the middle of a letter; and a
// label that may shrink shrinks until every word is whole.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/graphics.h"
#include "platform/ui/text_engine.h"

namespace vireon {
namespace {

// Ten units a letter (a code point), so widths are easy to count.
float TenPerLetter(const std::string& s) {
    float n = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80)
            n += 10;
    }
    return n;
}

struct WrapCase {
    const char* name;
    const char* text;
    float width;
    std::vector<std::string> lines;
};

void PrintTo(const WrapCase& c, std::ostream* out) {
    *out << c.name;
}

class WrapWordsTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapWordsTest, BreaksAtSpacesAndShowsEveryBreakInAWord) {
    const WrapCase& c = GetParam();
    EXPECT_EQ(WrapWords(c.text, c.width, TenPerLetter), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrapWordsTest,
    ::testing::Values(
        WrapCase{"WordsThatFitBreakAtTheSpace",
                 "Allmänna instruktioner",
                 130,
                 {"Allmänna", "instruktioner"}},
        // 17 letters on a line of 10: nine and a hyphen, then the rest.
        WrapCase{"ALongWordGetsAHyphen", "Hamninstruktioner", 100, {"Hamninstr-", "uktioner"}},
        WrapCase{"TheLastPieceNeedsNoRoomForAHyphen", "abcdefghijk", 100, {"abcdefghi-", "jk"}},
        WrapCase{
            "AWordWithAHyphenBreaksAfterIt", "Offline-versiota", 120, {"Offline-", "versiota"}},
        WrapCase{"ASlashToo", "Offline/versiota", 120, {"Offline/", "versiota"}},
        WrapCase{
            "AWordAfterAShortOne", "a Hamninstruktioner", 100, {"a", "Hamninstr-", "uktioner"}},
        // Letters of two bytes stay whole.
        WrapCase{"LettersAreNeverSplit", "ääääääääääää", 60, {"äääää-", "äääää-", "ää"}},
        WrapCase{"TheRestOfABrokenWordTakesTheNextWord",
                 "Hamninstruktioner ja",
                 120,
                 {"Hamninstruk-", "tioner ja"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a font the estimate is 0.55 of the font size a letter: "Hamninstruktioner" (17
// letters) is 411.4 wide at 44, wider than a 400 label.
TEST(TextBestFit, ShrinksUntilEveryWordIsWholeBeforeBreakingOne) {
    TextEngine::SetCurrent(nullptr);
    Text label("Hamninstruktioner", 44);
    label.bestFit = true;
    label.minFontSize = 26;
    label.ResolveFontSize({400, 200});
    // Two lines at 44 would fit the height; the largest size that keeps the word whole is 42.
    EXPECT_FLOAT_EQ(label.ResolvedFontSize(), 42);
    auto& engine = TextEngine::Current();
    EXPECT_EQ(engine.WrapLines(label.text, label.Style(), 400).size(), 1u);

    // Too narrow even at the smallest size: the smallest, and the break shows its hyphen.
    label.ResolveFontSize({200, 200});
    EXPECT_FLOAT_EQ(label.ResolvedFontSize(), 26);
    auto lines = engine.WrapLines(label.text, label.Style(), 200);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].back(), '-');
}

}  // namespace
}  // namespace vireon
