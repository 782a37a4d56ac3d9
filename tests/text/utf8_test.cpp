// Which bytes are UTF-8, how the rest is shown, and element text that stays valid.
#include "platform/text/utf8.h"

#include <gtest/gtest.h>

namespace vireon {
namespace {

// U+FFFD, the replacement character, in its three UTF-8 bytes.
constexpr const char* kReplacement = "\xEF\xBF\xBD";

// The replacement is per byte and not per broken sequence: the overlong E0 80 AF gives three, and
// E2 82 before an "a" gives two with the "a" kept. The sequences at the limits, such as F4 8F BF
// BF against F4 90 80 80, pin where validity ends.
TEST(Utf8, EachByteThatBeginsNoCharacterBecomesOneReplacement) {
    const std::string r = kReplacement;
    struct Case {
        const char* name;
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"ASCII", "Ketju 5 mm", "Ketju 5 mm"},
        {"two, three and four bytes", "ä€𝄞", "ä€𝄞"},
        {"the last code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"Windows-1252 text", "k\xE4yt\xE4", "k" + r + "yt" + r},
        {"a stray continuation byte",
         "a\x80"
         "b",
         "a" + r + "b"},
        {"overlong slash", "\xC0\xAF", r + r},
        {"overlong three bytes", "\xE0\x80\xAF", r + r + r},
        {"overlong four bytes", "\xF0\x80\x80\xAF", r + r + r + r},
        {"a surrogate", "\xED\xA0\x80", r + r + r},
        {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"F5 and above", "\xF5\x80", r + r},
        {"cut short at the end", "ok\xE2\x82", "ok" + r + r},
        {"cut short before ASCII",
         "\xE2\x82"
         "a",
         r + r + "a"},
        {"a NUL stays", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case is valid exactly when it is shown unchanged, so the table needs no separate flag
        // for it.
        EXPECT_EQ(IsValidUtf8(c.bytes), c.bytes == c.shown);
        EXPECT_EQ(ValidUtf8(c.bytes), c.shown);
        EXPECT_TRUE(IsValidUtf8(ValidUtf8(c.bytes)));
    }
}

// Goes through construction, each kind of assignment and appending, since a path that skipped the
// check would let invalid bytes into the text.
TEST(Utf8, AnElementTextIsValidHoweverItIsSet) {
    const std::string r = kReplacement;
    Utf8String text("a\xFF");
    EXPECT_EQ(text, "a" + r);
    text = std::string("\xC3");
    EXPECT_EQ(text, r);
    text = "ok";
    // The cut-short character is replaced on appending, not held back for a later append to
    // complete.
    text += std::string_view("\xE2\x82");
    EXPECT_EQ(text, "ok" + r + r);
    text = std::string_view("\x80");
    EXPECT_EQ(text, r);
    const char* cString = "\xFE";
    text = cString;
    EXPECT_EQ(text.str(), r);
    // Valid text is kept as it is.
    text = "Ketjun kiristys ⓘ";
    EXPECT_EQ(text, "Ketjun kiristys ⓘ");
}

}  // namespace
}  // namespace vireon
