// The guide server's key: what a key file may hold, which keys are of the usual form, and the
// comparison of a request's key.
#include "server/api_key.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "storage/temp_dir.h"

namespace vireon {
namespace {

// The tests check ApiKey's loading, form check and comparison separately, using literal inputs.
// This key has the 62 characters the usual form asks for. Loading is looser than the form check:
// an 11-character key with a dash and an underscore still loads.
const std::string kKey(62, 'k');

TEST(ApiKeyTest, AKeyFileHoldsOneKeyThatCanStandInAPathSegment) {
    struct Case {
        const char* label;
        std::string content;
        bool loads;
        // Compared only when the file loads, so refused rows leave it empty.
        std::string key;
    };
    const Case cases[] = {
        {"the usual key", kKey + "\n", true, kKey},
        {"blanks around it and more lines", "  " + kKey + " \nsecond line\n", true, kKey},
        {"another form, still a key", "short-key_1", true, "short-key_1"},
        {"empty", "\n", false, ""},
        {"a blank inside", "ab cd", false, ""},
        {"a tab inside", "ab\tcd", false, ""},
        {"a slash", "ab/cd", false, ""},
        {"a backslash", "ab\\cd", false, ""},
        {"a percent sign", "ab%2Fcd", false, ""},
        {"a control character",
         "ab\x01"
         "cd",
         false, ""},
        {"a delete",
         "ab\x7F"
         "cd",
         false, ""},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before Load reads them; trunc drops the previous case's content.
        std::ofstream(dir / "api-key", std::ios::binary | std::ios::trunc) << c.content;
        Result<std::string> loaded = ApiKey::Load(dir / "api-key");
        EXPECT_EQ(loaded.ok(), c.loads) << c.label;
        if (loaded) {
            EXPECT_EQ(*loaded, c.key) << c.label;
        }
    }
    EXPECT_FALSE(ApiKey::Load(dir / "missing")) << "no file";
}

TEST(ApiKeyTest, TheUsualFormIsSixtyTwoLettersAndDigits) {
    EXPECT_TRUE(ApiKey::IsUsualForm(kKey));
    EXPECT_TRUE(ApiKey::IsUsualForm(std::string(31, 'A') + std::string(31, '7')));
    EXPECT_FALSE(ApiKey::IsUsualForm(std::string(61, 'k')));
    EXPECT_FALSE(ApiKey::IsUsualForm(std::string(63, 'k')));
    EXPECT_FALSE(ApiKey::IsUsualForm(std::string(61, 'k') + "-"));
    // Both this and the dash case have 61 + 1 = 62 bytes, so only the last character can fail
    // them. "\xC3" is negative where char is signed.
    EXPECT_FALSE(ApiKey::IsUsualForm(std::string(61, 'k') + "\xC3"));
}

TEST(ApiKeyTest, OnlyTheWholeKeyMatchesAndNoKeyMatchesAnEmptyOne) {
    std::string last = kKey;
    last.back() = 'x';
    EXPECT_TRUE(ApiKey::Matches(kKey, kKey));
    EXPECT_FALSE(ApiKey::Matches(kKey, last));
    // Leaves 61 k's, which is also a prefix of the key, so comparing only the shorter length would
    // wrongly match.
    EXPECT_FALSE(ApiKey::Matches(kKey, kKey.substr(1)));
    EXPECT_FALSE(ApiKey::Matches(kKey, kKey + "k"));
    EXPECT_FALSE(ApiKey::Matches(kKey, ""));
    // The two strings are equal, so plain equality would not be enough here.
    EXPECT_FALSE(ApiKey::Matches("", "")) << "a server without a key refuses every request";
}

}  // namespace
}  // namespace vireon
