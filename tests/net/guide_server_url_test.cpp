// Guide-server addresses, their escaping on the way out, the log form and the date text.
#include <gtest/gtest.h>

#include "platform/net/guide_server_url.h"
#include "platform/net/url_path_escape.h"

namespace vireon {
namespace {

constexpr const char* kBase = "https://guide.example/api/";
constexpr const char* kKey = "K3y";

TEST(UrlForTest, PlacesArgumentsBetweenEndpointAndKey) {
    struct Case {
        const char* endpoint;
        std::vector<std::string> args;
        const char* expected;
    };
    const Case cases[] = {
        {"release/", {"H8-001"}, "https://guide.example/api/release/H8-001/K3y"},
        {"getGuideSize/",
         {"H8-001", "offline", "null"},
         "https://guide.example/api/getGuideSize/H8-001/offline/null/K3y"},
        {"getGuideSize/",
         {"H8-001", "online", "2019-05-07 13:04:59"},
         "https://guide.example/api/getGuideSize/H8-001/online/2019-05-07 13:04:59/K3y"},
        // No arguments: the key follows the endpoint, whose own double slash stays.
        {"getLangs//", {}, "https://guide.example/api/getLangs//K3y"},
        {"getIconInfos/", {}, "https://guide.example/api/getIconInfos/K3y"},
        {"getLayout/",
         {"null", "fi:en", "H8%20001"},
         "https://guide.example/api/getLayout/null/fi:en/H8%20001/K3y"},
        // The one endpoint without a key.
        {"downloadFile/", {"cab_1.png"}, "https://guide.example/api/downloadFile/cab_1.png"},
        // A "?" or "#" in an argument stays in its segment instead of cutting off the key.
        {"release/", {"H8?A#1"}, "https://guide.example/api/release/H8%3FA%231/K3y"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UrlFor(kBase, c.endpoint, c.args, kKey), c.expected) << c.endpoint;
}

TEST(ArrivesUnchangedTest, RefusesTextsThatEscapingOrDecodingWouldChange) {
    struct Case {
        const char* argument;
        bool unchanged;
    };
    const Case cases[] = {
        {"H8A1001", true},   {"H8 A1001", true},    // a blank goes out as %20 and comes back
        {"H8A?1#01", true},                         // escaped by UrlFor, decoded back
        {"H8A%G1", true},                           // a lone "%" goes out as %25
        {"H8A%1001", false},                        // "%10" is an escape
        {"H8A%", true},      {"H8A%31001", false},  // would arrive as H8A1001
        {"H8A%3f", false},   {"%2E%2E", false},    {"H8A\xC4", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArrivesUnchanged(c.argument), c.unchanged) << c.argument;
}

TEST(UrlForLogTest, DropsTheKeySegment) {
    EXPECT_EQ(UrlForLog("https://guide.example/api/release/H8-001/SECRETKEY"),
              "https://guide.example/api/release/H8-001/");
    EXPECT_EQ(UrlForLog("https://guide.example/api/getLangs//SECRETKEY"),
              "https://guide.example/api/getLangs//");
    EXPECT_EQ(UrlForLog("http://probe.example"), "http://probe.example");
    EXPECT_EQ(UrlForLog("http://probe.example/"), "http://probe.example/");
}

TEST(UtcDateTextTest, WritesTwentyFourHourUtc) {
    using std::chrono::system_clock;
    EXPECT_EQ(UtcDateText(system_clock::from_time_t(1557234299)), "2019-05-07 13:04:59");
    EXPECT_EQ(UtcDateText(system_clock::from_time_t(1735689599)), "2024-12-31 23:59:59");
    EXPECT_EQ(UtcDateText(system_clock::from_time_t(0)), "1970-01-01 00:00:00");
}

TEST(EscapeUrlPathTest, EscapesOnlyWhatAPathCannotCarry) {
    struct Case {
        const char* url;
        const char* expected;
    };
    const Case cases[] = {
        {"https://h/api/x/2019-05-07 13:04:59/K", "https://h/api/x/2019-05-07%2013:04:59/K"},
        // Already escaped stays as it is, so a serial sent as "A%20B" is not escaped twice.
        {"https://h/api/getLayout/A%20B/K", "https://h/api/getLayout/A%20B/K"},
        {"https://h/api/getLangs//K", "https://h/api/getLangs//K"},
        {"https://h/a/100%/K", "https://h/a/100%25/K"},
        {"https://h/a/%2/K", "https://h/a/%252/K"},
        {"https://h/a/%zz", "https://h/a/%25zz"},
        {"https://h/a/J\xC3\xA4rvi", "https://h/a/J%C3%A4rvi"},
        {"https://h/a/A#1/K", "https://h/a/A%231/K"},
        {"https://h/a/\"<x>\"\\{|}^`", "https://h/a/%22%3Cx%3E%22%5C%7B%7C%7D%5E%60"},
        {"https://h/a/b-c.d_e~f!$&'()*+,;=:@", "https://h/a/b-c.d_e~f!$&'()*+,;=:@"},
        {"http://probe.example/?q=a b", "http://probe.example/?q=a%20b"},
        {"http://user@host:8080", "http://user@host:8080"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EscapeUrlPath(c.url), c.expected) << c.url;
}

}  // namespace
}  // namespace vireon
