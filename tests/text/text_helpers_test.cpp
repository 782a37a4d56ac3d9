// The one case mapping and the one trimming of the program.
#include "platform/text/text_helpers.h"

#include <gtest/gtest.h>

namespace vireon {
namespace {

TEST(TextCase, MapsEveryLetterOfLatin1AndLatinExtendedA) {
    const struct {
        const char* name;
        std::string text;
        std::string upper;
        std::string lower;
    } rows[] = {
        {"Finnish title", "Hakkuukoneen käyttöohje", "HAKKUUKONEEN KÄYTTÖOHJE",
         "hakkuukoneen käyttöohje"},
        {"Swedish", "Skördare Å", "SKÖRDARE Å", "skördare å"},
        {"German sharp s has no single capital", "Straße Übergröße", "STRASSE ÜBERGRÖSSE",
         "straße übergröße"},
        {"capital sharp s lowers to ß", "ẞ", "ẞ", "ß"},
        {"Latin-1 small letters", "àáâãäåæçèéêëìíîïðñòóôõöøùúûüýþ",
         "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞ", "àáâãäåæçèéêëìíîïðñòóôõöøùúûüýþ"},
        {"ÿ pairs with Ÿ of the next block", "ÿŸ", "ŸŸ", "ÿÿ"},
        {"Latin Extended-A small letters",
         "āăąćĉċčďđēĕėęěĝğġģĥħĩīĭįĳĵķĺļľŀłńņňŋōŏőœŕŗřśŝşšţťŧũūŭůűųŵŷźżž",
         "ĀĂĄĆĈĊČĎĐĒĔĖĘĚĜĞĠĢĤĦĨĪĬĮĲĴĶĹĻĽĿŁŃŅŇŊŌŎŐŒŔŖŘŚŜŞŠŢŤŦŨŪŬŮŰŲŴŶŹŻŽ",
         "āăąćĉċčďđēĕėęěĝğġģĥħĩīĭįĳĵķĺļľŀłńņňŋōŏőœŕŗřśŝşšţťŧũūŭůűųŵŷźżž"},
        {"Latin Extended-A capitals", "ĀĹŊŸŹŽ", "ĀĹŊŸŹŽ", "āĺŋÿźž"},
        {"letters without a single pair", "ıſİĸŉ", "ISİĸʼN", "ıſiĸŉ"},
        {"micro sign", "µ", "Μ", "µ"},
        {"signs and digits stay", "÷×ª º¿ 0-9 € 中文", "÷×ª º¿ 0-9 € 中文", "÷×ª º¿ 0-9 € 中文"},
        {"bytes that are not UTF-8 stay", "a\xC3 \xFF\xE4z", "A\xC3 \xFF\xE4Z", "a\xC3 \xFF\xE4z"},
        {"ASCII protocol text", "X-Content-SHA256 .JPG", "X-CONTENT-SHA256 .JPG",
         "x-content-sha256 .jpg"},
        {"empty", "", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ToUpperText(row.text), row.upper);
        EXPECT_EQ(ToLowerText(row.text), row.lower);
    }
}

// Blanks, tabs, line breaks, vertical tabs and form feeds go from the ends; the blank inside "a b"
// stays, and a text of blanks becomes empty. The bytes C2 A0 are a no-break space in UTF-8, which
// is not ASCII and so is kept.
TEST(TextTrim, RemovesAsciiWhiteSpaceAtBothEndsOnly) {
    const struct {
        std::string text;
        std::string trimmed;
    } rows[] = {
        {" \t H8A1001 \r\n", "H8A1001"},
        {"\v\fkey\f", "key"},
        {"a b", "a b"},
        {"   ", ""},
        {"", ""},
        {"\xC2\xA0x", "\xC2\xA0x"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(TrimSpace(row.text), row.trimmed);
    }
}

}  // namespace
}  // namespace vireon
