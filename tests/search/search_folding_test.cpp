#include <gtest/gtest.h>

#include "platform/text/search_folding.h"

namespace vireon {
namespace {

TEST(SearchFolding, TypedTextFindsThePageTextInEveryLanguage) {
    struct Case {
        const char* language;
        const char* typed;
        const char* text;
        bool found;
    };
    const Case cases[] = {
        {"fi", "kayttoohje", "Hakkuukoneen käyttöohje", true},
        {"fi", "KÄYTTÖOHJE", "hakkuukoneen käyttöohje", true},
        {"fi", "kiristin", "Ketjunkiristin ja terälevy", true},
        {"fi", "ketju", "Kettu juoksee", false},
        {"sv", "sakerhet", "Säkerhet först", true},
        {"sv", "ÅTGÄRD", "Första åtgärden", true},
        {"en", "hydr", "Hydraulic oil", true},
        {"en", "Oil", "hydraulic OIL filter", true},
        {"de", "strasse", "Straße", true},
        {"de", "muller", "Müller", true},
        {"de", "ueber", "über", false},  // folding strips the mark, it does not spell it out
        {"da", "aero", "Ærø", true},
        {"pl", "lodz", "Łódź", true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = SearchWords(c.typed);
        // The comparison below uses words[0] alone, so each typed sample must give exactly one
        // word.
        ASSERT_EQ(words.size(), 1u) << c.typed;
        // A plain substring search, which is why "kiristin" is found inside "Ketjunkiristin".
        bool found = FoldForSearch(c.text).find(words[0]) != std::string::npos;
        EXPECT_EQ(found, c.found) << c.language << ": " << c.typed << " in " << c.text;
    }
}

// The folding table's range, its last letter, and the two signs inside it that are no letters
// and stay as they are.
TEST(SearchFolding, TheTablesEndsAndItsSignsFoldAsTheyShould) {
    struct Case {
        const char* text;
        const char* folded;
    };
    const Case cases[] = {
        {"\u00C0", "a"},           // À, lower-cased to à first
        {"\u017F", "s"},           // ſ, the last
        {"\u00BF", "\u00BF"},      // ¿, just before the table: only lower-cased (it has no case)
        {"2\u00D73", "2\u00D73"},  // ×
        {"6\u00F72", "6\u00F72"},  // ÷
        {"\u00DE\u00DF", "thss"},  // Þß: one letter for two
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FoldForSearch(c.text), c.folded) << c.text;
    }
}

// Words come in the order of their first appearance: the hyphen splits "TERÄ-levy" in two, and the
// second "ketju" is dropped.
TEST(SearchFolding, WordsAreSplitAtBlanksAndSignsAndKeptOnce) {
    EXPECT_EQ(SearchWords("  Ketju, TERÄ-levy ketju \"x\" "),
              (std::vector<std::string>{"ketju", "tera", "levy", "x"}));
    EXPECT_TRUE(SearchWords(" ,.;-- ").empty());
}

TEST(SearchFolding, OriginsPointAtTheCharacterEachFoldedByteCameFrom) {
    // "Straße ä": the two letters of ß both come from its bytes at offset 4, "a" from ä at 8.
    FoldedText folded = FoldWithOrigins("Straße ä");
    EXPECT_EQ(folded.text, "strasse a");
    // Offset 4 appears twice and 5 not at all, because 5 is the second byte of ß. The list has one
    // entry for each of the nine folded bytes.
    EXPECT_EQ(folded.origin, (std::vector<std::size_t>{0, 1, 2, 3, 4, 4, 6, 7, 8}));
}

}  // namespace
}  // namespace vireon

namespace vireon {
namespace {

TEST(SearchFolding, FindSearchWordsMarksEveryOccurrenceAsTheSearchFindsIt) {
    struct Case {
        const char* text;
        const char* typed;
        std::vector<std::string> marked;  // the marked pieces of the text, in order
    };
    const Case cases[] = {
        // Case and marks forgiven; a word inside a compound.
        {"Ketjun kireys: automaattinen KETJUNKIRISTIN", "kiristin", {"KIRISTIN"}},
        {"Käyttöohje ja kayttoohje", "kayttoohje", {"Käyttöohje", "kayttoohje"}},
        // Every word, every occurrence, in the order of the text.
        {"Öljy, suodatin ja öljyn määrä", "suodatin oljy", {"Öljy", "suodatin", "öljy"}},
        // One or two letters only at the start of a word.
        {"AdBlue ja ad hoc", "ad", {"Ad", "ad"}},
        // A letter that folds to two: the whole letter is marked.
        {"Die Straße", "strass", {"Straß"}},
        // Overlapping words become one mark.
        {"hydrauliikka", "hydrau rauli", {"hydrauli"}},
        {"nothing here", "ketju", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        auto marks = FindSearchWords(text, SearchWords(c.typed));
        std::vector<std::string> pieces;
        for (const auto& [start, length] : marks)
            pieces.push_back(text.substr(start, length));
        EXPECT_EQ(pieces, c.marked);
    }
}

}  // namespace
}  // namespace vireon
