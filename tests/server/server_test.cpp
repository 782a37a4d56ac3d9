// The guide server over real HTTP on loopback, with content made for each test.
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "core/model/guide_manifest.h"
#include "core/model/guide_size.h"
#include "platform/archive/zip_reader.h"
#include "server/guide_api.h"
#include "server_fixture.h"

namespace vireon::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// gtest builds a new object of this class for each test, so every test has its own content
// directory, repository and running server, and may change the content without disturbing the
// others. Tests write below content_, ask through client() and put downloaded archives below
// scratch_.
class GuideServerTest : public ::testing::Test {
protected:
    GuideServerTest() {
        // The content has to be on disk first: the ServerFixture constructor starts the server on
        // this directory straight away.
        WriteContent(content_.path());
        fixture_ = std::make_unique<ServerFixture>(content_.path());
    }

    httplib::Client& client() { return fixture_->client(); }

    // The body of a GET that must succeed at the HTTP level.
    httplib::Result Get(const std::string& path, const httplib::Headers& headers = {}) {
        // A transport error is recorded here but does not stop the test. The returned Result is
        // then empty, so callers check it with ASSERT_TRUE before they read the status or the body
        // through it.
        httplib::Result result = client().Get(path, headers);
        EXPECT_TRUE(result) << path << ": " << httplib::to_string(result.error());
        return result;
    }

    // Checks the status and parses the body in one step. The body is parsed whatever the status
    // was, so the same helper reads error messages, as in GetJson(path, 404)["message"].
    json GetJson(const std::string& path, int expectedStatus = 200) {
        httplib::Result result = Get(path);
        // Get has already recorded the failure; the null value only keeps the body from being
        // read.
        if (!result) {
            return {};
        }
        EXPECT_EQ(result->status, expectedStatus) << path << ": " << result->body;
        // With false as the last argument a body that is not JSON gives a discarded value and
        // throws nothing, so the caller's comparison fails and the test goes on.
        return json::parse(result->body, nullptr, false);
    }

    // Unpacks a zip body into a fresh directory with the app's own zip reader.
    fs::path Unpack(const std::string& body, const std::string& name) {
        // The name serves for both the archive and the directory, so each call within one test
        // needs a different one. A repeated name would unpack over the earlier tree, and files
        // left from it could hide a missing one.
        fs::path archive = scratch_.path() / (name + ".zip");
        fs::path target = scratch_.path() / name;
        WriteFile(scratch_.path(), name + ".zip", body);
        fs::create_directories(target);
        auto report = ZipReader::Extract(archive, target);
        EXPECT_TRUE(report) << report.error();
        return target;
    }

    // Every file below the server's repository.
    std::set<std::string> RepositoryFiles() {
        // The walk takes in directories as well as files. The set sorts the paths, so two
        // snapshots compare equal whatever order the file system lists them in. Only paths are
        // recorded, not contents.
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(fixture_->repositoryDir())) {
            files.insert(entry.path().string());
        }
        return files;
    }

    TempDir content_;
    TempDir scratch_;
    // Declared last and so destroyed first: the server is gone before the content directory it was
    // started on.
    std::unique_ptr<ServerFixture> fixture_;
};

// The path carries neither the /api/ prefix nor a key, and still has to be answered with 200.
TEST_F(GuideServerTest, RootAnswersForTheConnectivityProbe) {
    httplib::Result result = Get("/");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_NE(result->body.find("Vireon guide server"), std::string::npos);
}

TEST_F(GuideServerTest, CompareSerialScope) {
    struct Case {
        const char* first;
        const char* second;
        bool result;
    };
    const Case cases[] = {
        {"H8A1001", "H8A1002", true},   // one guide, two serials
        {"H8A1001", "H8A1001", true},   // the same serial
        {"h8a1002", "H8A1001", true},   // letter case does not matter
        {"H8A1001", "F6B2001", false},  // two guides
        {"H8A1001", "", false},         // no stored guide on the device
        {"NOPE", "NOPE", false},        // unknown serials share nothing
    };
    // Keyed puts the key directly behind its argument, so the argument has to end in a slash. With
    // an empty second serial the path becomes /api/compareSerialScope/H8A1001//KEY, and the server
    // has to keep the empty segment in place and answer false.
    for (const Case& c : cases) {
        json answer = GetJson(ServerFixture::Keyed(std::string("compareSerialScope/") + c.first +
                                                   "/" + c.second + "/"));
        // The whole object is compared, so a further field in the answer fails the test too.
        EXPECT_EQ(answer, json({{"result", c.result}})) << c.first << " / " << c.second;
    }
}

TEST_F(GuideServerTest, GuideSizeEqualsTheMeasureOfTheUnpackedPackage) {
    // Both modes are measured against the same release package, so the size announced for offline
    // and for online has to be the same number.
    for (const char* mode : {"offline", "online"}) {
        json size = GetJson(ServerFixture::Keyed(std::string("getGuideSize/H8A1002/") + mode +
                                                 "/2026-01-01%2010:00:00/"));
        ASSERT_TRUE(size.contains("size")) << size;
        EXPECT_EQ(size["title"], "Tervak H8 harvester");

        httplib::Result package = Get(ServerFixture::Keyed("release/H8A1002/"));
        ASSERT_TRUE(package);
        // The mode is the name of the unpacked tree, which keeps the two passes apart. The measure
        // starts at the serial's directory inside the archive, not at the directory it was
        // unpacked into.
        fs::path installed = Unpack(package->body, mode) / "H8A1002";
        // The size travels as a string. Turned back with std::stod it has to give the very double
        // that MeasureTree finds on disk, so rounding in only one of the two places breaks the
        // equality.
        Result<double> measured = GuideSize::MeasureTree(installed);
        ASSERT_TRUE(measured) << measured.error();
        // The app compares the two doubles exactly.
        EXPECT_EQ(std::stod(size["size"].get<std::string>()), *measured) << size;
    }
}

TEST_F(GuideServerTest, UnknownThingsGetAMessage) {
    struct Case {
        std::string path;
        int status;
    };
    // A name that is well formed but not known gives 404, while an argument that cannot be read
    // gives 400: sideways is no mode, yesterday is no date and 2026-13 has no such month.
    const Case cases[] = {
        {ServerFixture::Keyed("getGuideSize/NOPE/offline/null/"), 404},
        {ServerFixture::Keyed("getGuideSize/H8A1001/sideways/null/"), 400},
        {ServerFixture::Keyed("release/NOPE/"), 404},
        {ServerFixture::Keyed("release/general/VAZIDEDIRI-NOPE/"), 404},
        {ServerFixture::Keyed("getLayout/yesterday/en/H8A1001/"), 400},
        {ServerFixture::Keyed("getStaticLanguages/2026-13/"), 400},
    };
    for (const Case& c : cases) {
        json answer = GetJson(c.path, c.status);
        EXPECT_TRUE(answer.contains("message")) << c.path << ": " << answer;
        // An error answer must not look like a size answer to a client that only looks for that
        // field.
        EXPECT_FALSE(answer.contains("size")) << c.path;
    }
}

TEST_F(GuideServerTest, EverySpellingOfASerialSharesOnePackageWithTheUpperCaseTop) {
    // Taken before the first download, so that a file written while answering shows up as a
    // difference at the end.
    std::set<std::string> filesBefore = RepositoryFiles();
    std::string firstSha;
    for (const char* serial : {"H8A1001", "h8a1001", "H8a1001"}) {
        httplib::Result package = Get(ServerFixture::Keyed(std::string("release/") + serial + "/"));
        ASSERT_TRUE(package);
        ASSERT_EQ(package->status, 200);
        EXPECT_EQ(package->get_header_value("Content-Type"), "application/zip");
        std::string sha = package->get_header_value(GuideApi::kShaHeader);
        // A SHA-256 is 32 bytes, written as 64 hexadecimal digits.
        EXPECT_EQ(sha.size(), 64u);
        // The first pass sets the digest that the other two spellings are held against.
        if (firstSha.empty()) {
            firstSha = sha;
        }
        EXPECT_EQ(sha, firstSha) << serial;
        fs::path unpacked = Unpack(package->body, std::string("top-") + serial);
        // The entries are collected in a vector and compared as a whole. That proves both that the
        // top directory is in upper case, even for the request h8a1001, and that nothing lies
        // beside it.
        std::vector<std::string> top;
        for (const auto& entry : fs::directory_iterator(unpacked)) {
            top.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(top, std::vector<std::string>{"H8A1001"}) << serial;
        EXPECT_EQ(ReadFile(unpacked / "H8A1001" / "pages/fi/fast.text"),
                  ReadFile(content_.path() / "guides/harvester/tree/pages/fi/fast.text"));
        EXPECT_EQ(ReadFile(unpacked / "H8A1001" / "videos/pump.mp4"),
                  ReadFile(content_.path() / "guides/harvester/tree/videos/pump.mp4"));
    }
    // Packages are laid out from the published objects as they are sent: answering them wrote
    // nothing into the repository.
    EXPECT_EQ(RepositoryFiles(), filesBefore);
}

// The digest is computed again from the bytes that arrived and compared with the header. The
// request spells the name in lower case, and the archive still has the upper-case directory on
// top.
TEST_F(GuideServerTest, ShaHeaderMatchesTheBody) {
    httplib::Result package = Get(ServerFixture::Keyed("release/general/vazidediri-h8/"));
    ASSERT_TRUE(package);
    ASSERT_EQ(package->status, 200);
    WriteFile(scratch_.path(), "general.zip", package->body);
    std::string sha = FileSha256(scratch_.path() / "general.zip");
    EXPECT_EQ(package->get_header_value(GuideApi::kShaHeader), sha);
    // The general package's top directory is the name in upper case, too.
    EXPECT_TRUE(fs::exists(Unpack(package->body, "general") / "VAZIDEDIRI-H8/pages/fi/info.text"));
}

// A guide of more files than one send of the library takes in pieces: the package comes whole
// (a vector answer of thousands of pieces brought the server down).
TEST_F(GuideServerTest, AGuideOfThousandsOfFilesIsServedWhole) {
    // Writes p0.text to p1499.text. The two raw strings close around the number, so the last file
    // holds {"title": "Sivu 1499"}, which is the text looked for after unpacking.
    for (int i = 0; i < 1500; ++i)
        WriteFile(content_.path(), "guides/forwarder/tree/pages/fi/p" + std::to_string(i) + ".text",
                  R"({"title": "Sivu )" + std::to_string(i) + R"("})");
    // One call after the loop is enough: the 1500 files become visible together, and the request
    // that follows cannot meet a half-written set.
    fixture_->Republish();
    httplib::Result package = Get(ServerFixture::Keyed("release/F6B2001/"));
    ASSERT_TRUE(package);
    ASSERT_EQ(package->status, 200);
    WriteFile(scratch_.path(), "many.zip", package->body);
    EXPECT_EQ(package->get_header_value(GuideApi::kShaHeader),
              FileSha256(scratch_.path() / "many.zip"));
    fs::path unpacked = Unpack(package->body, "many");
    EXPECT_EQ(ReadFile(unpacked / "F6B2001/pages/fi/p1499.text"), R"({"title": "Sivu 1499"})");
}

TEST_F(GuideServerTest, WrongOrMissingKeyIsRefusedOnEveryKeyedEndpoint) {
    const char* endpoints[] = {
        "compareSerialScope/H8A1001/H8A1002/",
        "getGuideSize/H8A1001/offline/null/",
        "release/H8A1001/",
        "release/general/VAZIDEDIRI-H8/",
        "getLangs//",
        "getIconInfos/",
        "getLayout/null/en/H8A1001/",
        "getStaticLanguages/null/",
        "getAboutPage/null/",
    };
    // Same length as the real key and different only in its last character. Choosing T when the
    // key ends in S, and S otherwise, makes sure that the two differ whatever the key is.
    std::string almost(kTestKey);
    almost.back() = almost.back() == 'S' ? 'T' : 'S';
    for (const char* endpoint : endpoints) {
        // Three wrong keys: the last character changed, the first character missing, and no key at
        // all. In the last case the path simply ends in its slash, as in /api/getIconInfos/, and
        // has to give 403 rather than 404.
        for (const std::string& key : {almost, std::string(kTestKey).substr(1), std::string()}) {
            std::string path = ServerFixture::Api(endpoint) + key;
            json answer = GetJson(path, 403);
            EXPECT_EQ(answer, json({{"message", "Invalid API_KEY"}})) << path;
        }
    }
}

TEST_F(GuideServerTest, PathsThatCouldLeaveTheirDirectoryAreRefused) {
    // The file lies beside cabin/files, one level above the files that downloads are compared with
    // in the other tests, so ..%2Fsecret.txt would reach it if the escape were decoded and
    // followed.
    WriteFile(content_.path(), "cabin/secret.txt", "not an asset");
    const std::string keyed = std::string(kTestKey);
    // The client sends these as written, so the server sees the escapes: %2F is a slash, %5C a
    // backslash, %2E a dot and %00 a zero byte. In %zz no hexadecimal digits follow the percent
    // sign, so it cannot be decoded.
    const std::string paths[] = {
        "/api/downloadFile/..%2Fsecret.txt",
        "/api/downloadFile/%2E%2E",
        "/api/downloadFile/..",
        "/api/downloadFile/..%5Csecret.txt",
        "/api/downloadFile/joy.png%00.txt",
        "/api/downloadFile/%2Fetc%2Fpasswd",
        "/api/downloadFile/..%2F..%2Fapi-key",
        "/api/release/..%2F..%2Fapi-key/" + keyed,
        "/api/getLayout/null/en/..%2FH8A1001/" + keyed,
        "/api/release/general/..%2F..%2Fguides%2Fharvester/" + keyed,
        "/api/downloadFile/bad%zzescape",
    };
    for (const std::string& path : paths) {
        httplib::Result result = Get(path);
        ASSERT_TRUE(result);
        // The form of the name is refused with 400. A 404 would mean that the server had gone on
        // to look for it.
        EXPECT_EQ(result->status, 400) << path;
        EXPECT_EQ(result->body.find("not an asset"), std::string::npos) << path;
        // Some of the paths point at the api-key file, so the key must not turn up in a body, not
        // even in an error message that repeats the path.
        EXPECT_EQ(result->body.find(keyed), std::string::npos) << path;
    }
}

TEST_F(GuideServerTest, UnknownPathsAndMethods) {
    const std::string key(kTestKey);
    // A braced list in a range-based for needs one common type, so the plain literals are wrapped
    // in std::string. The cases cover an unknown endpoint, too few and too many segments under a
    // valid key, and files that are not offered.
    for (const std::string& path :
         {std::string("/nothing"), "/api/nothing/" + key, "/api/release/" + key,
          "/api/release/H8A1001/extra/" + key, "/api/getLangs/x/" + key,
          std::string("/api/downloadFile/missing.png"), std::string("/api/downloadFile/.hidden"),
          std::string("/api/downloadFile/a/b")}) {
        httplib::Result result = Get(path);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 404) << path;
    }
    // The path and the key are valid and only the method is wrong, which has to be told apart from
    // an unknown path: 405, not 404.
    httplib::Result posted =
        client().Post(ServerFixture::Keyed("getIconInfos/"), "x", "text/plain");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 405);
}

TEST_F(GuideServerTest, ResumedDownloadMatchesTheSha) {
    // HEAD gives the length, the digest and the ETag of the whole package without its body; the
    // two partial answers below are checked against them.
    httplib::Result head = client().Head(ServerFixture::Keyed("release/H8A1001/"));
    ASSERT_TRUE(head);
    std::size_t size = std::stoul(head->get_header_value("Content-Length"));
    std::string sha = head->get_header_value(GuideApi::kShaHeader);
    std::string etag = head->get_header_value("ETag");
    // The package has to be longer than the first part. Otherwise bytes=1000- would have nothing
    // to send, and the second request could not be answered with 206.
    ASSERT_GT(size, 1000u);

    // The first part, as a download that broke off after 1000 bytes would have it.
    httplib::Result first =
        Get(ServerFixture::Keyed("release/H8A1001/"), {{"Range", "bytes=0-999"}});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 206);
    // Both ends of a range are included, so 0-999 is 1000 bytes and the second part starts at 1000
    // with neither a gap nor an overlap.
    EXPECT_EQ(first->body.size(), 1000u);
    EXPECT_EQ(first->get_header_value("Content-Range"), "bytes 0-999/" + std::to_string(size));

    // If-Range carries the ETag of the package the first part came from. It still matches, so the
    // server sends just the rest.
    httplib::Result rest = Get(ServerFixture::Keyed("release/H8A1001/"),
                               {{"Range", "bytes=1000-"}, {"If-Range", etag}});
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->status, 206);
    WriteFile(scratch_.path(), "resumed.zip", first->body + rest->body);
    EXPECT_EQ(FileSha256(scratch_.path() / "resumed.zip"), sha);
    // A partial answer carries the digest of the whole package, not of the part, so a client can
    // check the file once it is joined.
    EXPECT_EQ(rest->get_header_value(GuideApi::kShaHeader), sha);
}

TEST_F(GuideServerTest, RangeEdgeCases) {
    httplib::Result whole = Get("/api/downloadFile/cabin%20view.png");
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->status, 200);
    const std::string& bytes = whole->body;
    // The expected bodies below rest on this length: the last byte has index 4999, so bytes=4990-
    // and bytes=-10 both mean the same ten bytes.
    ASSERT_EQ(bytes.size(), 5000u);
    struct Case {
        const char* range;
        int status;
        std::string body;
    };
    // A range that starts inside the file is cut at its end: 4990-5000 sends 4990 to 4999. One
    // that starts at 5000 has no byte to send and gives 416. The twenty nines do not fit in 64
    // bits, so that header counts as unreadable and the whole file is sent with 200.
    const Case cases[] = {
        {"bytes=4990-", 206, bytes.substr(4990)},
        {"bytes=-10", 206, bytes.substr(4990)},
        {"bytes=4990-99999", 206, bytes.substr(4990)},
        {"bytes=0-0", 206, bytes.substr(0, 1)},
        {"bytes=4990-5000", 206, bytes.substr(4990)},  // a last byte past the end is cut
        {"bytes=-5000", 206, bytes},
        {"bytes=-99999", 206, bytes},  // a suffix longer than the file is all of it
        {"bytes=5000-", 416, ""},
        {"bytes=-0", 416, ""},          // the last no bytes: nothing to send
        {"bytes=0-1,5-6", 200, bytes},  // several ranges: the whole body
        // Ranges this server does not read are ignored, never refused: the whole body.
        {"bytes=0-99999999999999999999", 200, bytes},
        {"items=0-5", 200, bytes},
        {"bytes=abc", 200, bytes},
        {"bytes=10x-", 200, bytes},
        {"bytes=10-5", 200, bytes},  // the last byte before the first
    };
    for (const Case& c : cases) {
        httplib::Result part = Get("/api/downloadFile/cabin%20view.png", {{"Range", c.range}});
        ASSERT_TRUE(part);
        EXPECT_EQ(part->status, c.status) << c.range;
        EXPECT_EQ(part->body, c.body) << c.range;
    }
    // A resume against a file that changed since (stale If-Range) gets the whole new file.
    httplib::Result stale = Get("/api/downloadFile/cabin%20view.png",
                                {{"Range", "bytes=10-"}, {"If-Range", "\"old\""}});
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 200);
    EXPECT_EQ(stale->body, bytes);
    // Ranges apply to files only: an error body is never cut.
    httplib::Result error = Get(ServerFixture::Keyed("release/NOPE/"), {{"Range", "bytes=0-3"}});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status, 404);
    EXPECT_TRUE(json::parse(error->body, nullptr, false).contains("message"));
}

TEST_F(GuideServerTest, ContentChangeRebuildsThePackage) {
    const std::string path = ServerFixture::Keyed("release/F6B2001/");
    httplib::Result before = Get(path);
    ASSERT_TRUE(before);
    // Has to be read before the new page is written, since it is compared with the size
    // afterwards.
    json sizeBefore = GetJson(ServerFixture::Keyed("getGuideSize/F6B2001/offline/null/"));

    WriteFile(content_.path(), "guides/forwarder/tree/pages/fi/new.text", R"({"title": "Uusi"})");
    // The tree is rescanned in the background, so the change shows within moments, not
    // necessarily on the very next request; until then the last package is served whole.
    httplib::Result after = Get(path);
    // This test does not call Republish, so it is the server's own rescan that has to find the
    // change. The loop asks again until the digest differs, with at most 250 pauses of 20 ms, or 5
    // seconds of waiting, and stops early when a request fails.
    for (int i = 0; i < 250 && after &&
                    after->get_header_value(GuideApi::kShaHeader) ==
                        before->get_header_value(GuideApi::kShaHeader);
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        after = Get(path);
    }
    ASSERT_TRUE(after);
    EXPECT_NE(after->get_header_value(GuideApi::kShaHeader),
              before->get_header_value(GuideApi::kShaHeader));
    EXPECT_TRUE(fs::exists(Unpack(after->body, "changed") / "F6B2001/pages/fi/new.text"));
    // Asked only after the new digest was seen, so the size belongs to the new content.
    json sizeAfter = GetJson(ServerFixture::Keyed("getGuideSize/F6B2001/offline/null/"));
    EXPECT_NE(sizeAfter["size"], sizeBefore["size"]);

    // Unchanged content keeps its package: the same bytes again.
    httplib::Result again = Get(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get_header_value(GuideApi::kShaHeader),
              after->get_header_value(GuideApi::kShaHeader));
}

TEST_F(GuideServerTest, ATreeMissingForAMomentWhileItIsReplacedStaysServed) {
    const std::string path = ServerFixture::Keyed("release/F6B2001/");
    httplib::Result before = Get(path);
    ASSERT_TRUE(before);
    ASSERT_EQ(before->status, 200);
    // Between the two renames of a publish the tree is not there.
    fs::path tree = content_.path() / "guides/forwarder/tree";
    // Plays the first rename of a replacement and stops there. Republish then has to succeed with
    // the tree missing, since it records a test failure when publishing fails.
    fs::rename(tree, content_.path() / "guides/forwarder/old");
    fixture_->Republish();
    httplib::Result during = Get(path);
    json size = GetJson(ServerFixture::Keyed("getGuideSize/F6B2001/offline/null/"));
    // The tree is put back before the assertions, because an ASSERT that fails leaves the test at
    // once.
    fs::rename(content_.path() / "guides/forwarder/old", tree);
    ASSERT_TRUE(during);
    EXPECT_EQ(during->status, 200);
    EXPECT_EQ(during->get_header_value(GuideApi::kShaHeader),
              before->get_header_value(GuideApi::kShaHeader));
    EXPECT_TRUE(size.contains("size")) << size;
}

TEST_F(GuideServerTest, NewSerialInGuideJsonIsServedWithoutRestart) {
    // Shows first that the serial is unknown, so the later answer can only come from the changed
    // guide.json.
    EXPECT_EQ(GetJson(ServerFixture::Keyed("getGuideSize/F6B2002/offline/null/"), 404)["message"],
              "Unknown serial");
    // The file is replaced as a whole, so the old serial has to be listed again. Without F6B2001
    // the comparison below would have no second serial in this guide.
    WriteFile(content_.path(), "guides/forwarder/guide.json",
              R"({"title": "Tervak F6 forwarder", "serials": ["F6B2001", "F6B2002"]})");
    fixture_->Republish();
    // A result of true needs both serials to be known and to belong to the same guide, so one
    // request proves that the new list is in use.
    EXPECT_EQ(GetJson(ServerFixture::Keyed("compareSerialScope/F6B2002/F6B2001/")),
              json({{"result", true}}));
}

TEST_F(GuideServerTest, LanguagesAndInfoStrings) {
    EXPECT_EQ(GetJson(ServerFixture::Keyed("getLangs//")),
              json::parse(R"({"langs": [{"lang": "english", "short": "en"},
                                        {"lang": "suomi", "short": "fi"}]})"));
    httplib::Result infos = Get(ServerFixture::Keyed("getIconInfos/"));
    ASSERT_TRUE(infos);
    // The line break goes out as the two characters backslash and n.
    json answer = json::parse(infos->body);
    // The C++ literal is a backslash followed by n, and it is compared after the JSON was parsed.
    // In the raw body the backslash is therefore escaped once more.
    EXPECT_EQ(answer["infos"][0]["info"], "First line\\nSecond line");
    EXPECT_EQ(answer["infos"][0]["id"], "cabin_help");
    EXPECT_EQ(answer["infos"][0]["lang"], "en");
}

TEST_F(GuideServerTest, LayoutsFilteredByDateAndLanguage) {
    struct Case {
        const char* args;
        std::vector<std::string> expected;  // unique_id + "/" + lang, in file order
    };
    // The date keeps what changed at that time or later. Counted from 2026-03-01 only 2/en is left
    // of the three entries; at 12:00:00 on 2026-06-01 it is still sent, and from 2026-07-01
    // nothing is. Languages are joined by a colon. An unknown language or serial gives an empty
    // list with status 200, not an error.
    const Case cases[] = {
        {"null/en:fi/H8A1001/", {"1/en", "1/fi", "2/en"}},
        {"null/fi/H8A1001/", {"1/fi"}},
        {"2026-03-01%2000:00:00/en:fi/H8A1001/", {"2/en"}},
        {"2026-06-01%2012:00:00/en/H8A1001/", {"2/en"}},  // changed at the very second
        {"2026-07-01%2000:00:00/en:fi/H8A1001/", {}},
        {"null/en/h8a1001/", {"1/en", "2/en"}},
        {"null/de/H8A1001/", {}},
        {"null/en/NO%20SUCH%20SERIAL/", {}},
    };
    for (const Case& c : cases) {
        json answer = GetJson(ServerFixture::Keyed(std::string("getLayout/") + c.args));
        // Id and language are joined into one string, so a single vector comparison checks the
        // selection and the order together.
        std::vector<std::string> got;
        for (const json& layout : answer["layouts"]) {
            got.push_back(layout["unique_id"].get<std::string>() + "/" +
                          layout["lang"].get<std::string>());
            EXPECT_FALSE(layout.contains("changed")) << c.args;
        }
        EXPECT_EQ(got, c.expected) << c.args;
    }
    json full = GetJson(ServerFixture::Keyed("getLayout/null/en/H8A1001/"));
    const json& button = full["layouts"][0]["buttons"][0];
    EXPECT_EQ(button["heigth"], 80);
    // A negative fraction has to arrive as a number with its exact value; -1.25 has an exact
    // binary form, so the plain comparison holds.
    EXPECT_EQ(button["x"], -1.25);
}

TEST_F(GuideServerTest, LayoutsOfASerialWithBlanks) {
    // The blanks are part of the directory name. Each is sent as %20 and has to be decoded before
    // the serial is matched, without being trimmed or dropped.
    WriteFile(content_.path(), "cabin/H8 A 1001/layouts.json",
              R"({"layouts": [{"unique_id": "9", "lang": "en", "name": "Cabin"}]})");
    fixture_->Republish();
    json answer = GetJson(ServerFixture::Keyed("getLayout/null/en/H8%20A%201001/"));
    // An ASSERT, because the next line reads the first element and must not run on an empty list.
    ASSERT_EQ(answer["layouts"].size(), 1u);
    EXPECT_EQ(answer["layouts"][0]["unique_id"], "9");
}

TEST_F(GuideServerTest, DownloadFileByNameWithBlanks) {
    // Downloads by name carry no key in the path, unlike the endpoints built with Keyed.
    httplib::Result asset = Get("/api/downloadFile/cabin%20view.png");
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->status, 200);
    EXPECT_EQ(asset->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(asset->body, ReadFile(content_.path() / "cabin/files/cabin view.png"));
    // A name without an extension has to be found as well.
    httplib::Result subtitle = Get("/api/downloadFile/intro");
    ASSERT_TRUE(subtitle);
    EXPECT_EQ(subtitle->body, ReadFile(content_.path() / "cabin/files/intro"));
}

TEST_F(GuideServerTest, DatedPackagesAreEmptyWhenUnchanged) {
    struct Case {
        const char* path;
        bool sent;
    };
    // The static strings are sent for a date of 2026-04-30 23:59:59 and not for 2026-05-02, so
    // their own date lies between the two. With null in place of a date the package is sent in any
    // case.
    const Case cases[] = {
        {"getStaticLanguages/null/", true},
        {"getStaticLanguages/2026-04-30%2023:59:59/", true},
        {"getStaticLanguages/2026-05-02%2000:00:00/", false},
        {"getAboutPage/null/", true},
        {"getAboutPage/2026-03-01%2000:00:00/", false},
    };
    for (const Case& c : cases) {
        httplib::Result result = Get(ServerFixture::Keyed(c.path));
        ASSERT_TRUE(result);
        // Nothing new is told by an empty body under status 200, so a client has to look at the
        // length and not at the status.
        EXPECT_EQ(result->status, 200) << c.path;
        EXPECT_EQ(!result->body.empty(), c.sent) << c.path;
    }
    // The static-string files lie at the archive's root: the app unpacks them into "Statics".
    httplib::Result statics = Get(ServerFixture::Keyed("getStaticLanguages/null/"));
    ASSERT_TRUE(statics);
    fs::path unpacked = Unpack(statics->body, "statics");
    EXPECT_EQ(ReadFile(unpacked / "fi.txt"), "login_title=Ohje\n");
    EXPECT_TRUE(fs::exists(unpacked / "en.txt"));
}

TEST_F(GuideServerTest, RequestLogLeavesTheKeyOut) {
    std::ostringstream captured;
    // The _mt sink locks around each write, which is needed because the server's threads log while
    // the test is running.
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
    // The server runs in this process and logs through the default logger, so a sink added here
    // receives its request lines. It goes in last, which is what lets pop_back remove it again.
    spdlog::default_logger()->sinks().push_back(sink);
    Get(ServerFixture::Keyed("getIconInfos/"));
    Get(ServerFixture::Keyed("release/H8A1001/"));
    Get(ServerFixture::Api("getLangs//wrongkey"));
    // A client that put the key somewhere else.
    Get(ServerFixture::Api("nothing/") + std::string(kTestKey) + "/x");
    // ... and with a percent escape in it, which the server decodes like any other.
    Get(ServerFixture::Api("hidden/%") + "54" + std::string(kTestKey).substr(1) + "/x");
    // The logger runs after the answer is written, on the thread that answered, so the lines of
    // the requests may arrive in any order: wait for both of the last two (a loaded machine may
    // take a while).
    auto logged = [&] {
        std::string text = captured.str();
        return text.find("hidden") != std::string::npos &&
               text.find("nothing") != std::string::npos;
    };
    // Waits for at most 1000 pauses of 10 ms, or 10 seconds. When the lines do not come the loop
    // just ends, and the checks below fail with the captured text in the message.
    for (int i = 0; i < 1000 && !logged(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The sink refers to the local stream, so it has to leave the logger before the stream goes
    // out of scope at the end of the test.
    spdlog::default_logger()->sinks().pop_back();
    std::string log = captured.str();
    EXPECT_NE(log.find("GET /api/getIconInfos/***"), std::string::npos) << log;
    EXPECT_NE(log.find("/api/nothing/"), std::string::npos) << log;
    // Searches for the key without its first character. In the escaped request that character
    // stands as %54, so a search for the full key would miss it there.
    EXPECT_EQ(log.find(std::string(kTestKey).substr(1)), std::string::npos) << log;
    EXPECT_NE(log.find("/api/hidden/***/"), std::string::npos) << log;
    // A key that is not valid is masked as well: a mistyped one may be close to the real one.
    EXPECT_EQ(log.find("wrongkey"), std::string::npos) << log;
}

TEST_F(GuideServerTest, TheManifestAndTheObjectsDescribeThePackage) {
    // The manifest is asked for with a lower-case serial and the package with the upper-case one;
    // both have to describe the same thing.
    httplib::Result answer = Get(ServerFixture::Keyed("getManifest/h8a1002/"));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    Result<ManifestOffer> offer = ManifestOffer::FromJson(answer->body);
    ASSERT_TRUE(offer) << offer.error();
    httplib::Result package = Get(ServerFixture::Keyed("release/H8A1002/"));
    ASSERT_TRUE(package);
    EXPECT_EQ(offer->packageSha256, package->get_header_value(GuideApi::kShaHeader));
    EXPECT_EQ(offer->packageSize, package->body.size());
    json size = GetJson(ServerFixture::Keyed("getGuideSize/H8A1002/offline/null/"));
    // Compared as strings, so the endpoint has to format the manifest's total just as
    // FormatMegabytes does.
    EXPECT_EQ(size["size"], GuideSize::FormatMegabytes(offer->manifest.TotalBytes()));

    // Every file of the unpacked package is an object of that digest, and nothing else is.
    fs::path unpacked = Unpack(package->body, "manifest") / "H8A1002";
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(unpacked)) {
        // The bool counts as 1 for a regular file and 0 for a directory.
        files += entry.is_regular_file();
    }
    // Equal counts, together with the loop below that finds each manifest file in the tree with
    // the same bytes, rule out files that are in the package but not in the manifest.
    EXPECT_EQ(files, offer->manifest.files.size());
    for (const ManifestFile& file : offer->manifest.files) {
        httplib::Result object = Get(ServerFixture::Keyed("object/" + file.sha256 + "/"));
        ASSERT_TRUE(object);
        ASSERT_EQ(object->status, 200) << file.path;
        EXPECT_EQ(object->body, ReadFile(unpacked / file.path)) << file.path;
        // An object is addressed by the digest of its bytes, so the digest can be its ETag and the
        // answer may be cached for good: 31536000 seconds are 365 days.
        EXPECT_EQ(object->get_header_value("ETag"), "\"" + file.sha256 + "\"");
        EXPECT_EQ(object->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");
    }
    struct Case {
        std::string path;
        int status;
    };
    // A digest of 63 characters or in capital letters is answered like an unknown one, with 404.
    // In the last two cases the object and the serial do exist, so the 403 comes from the key
    // alone.
    const Case cases[] = {
        {ServerFixture::Keyed("getManifest/NOPE/"), 404},
        {ServerFixture::Keyed("object/" + std::string(64, '0') + "/"), 404},
        {ServerFixture::Keyed("object/" + offer->digest.substr(0, 63) + "/"), 404},
        {ServerFixture::Keyed("object/" + std::string(64, 'A') + "/"), 404},
        {ServerFixture::Api("object/" + offer->manifest.files[0].sha256 + "/wrongkey"), 403},
        {ServerFixture::Api("getManifest/H8A1002/wrongkey"), 403},
    };
    for (const Case& c : cases) {
        httplib::Result refused = Get(c.path);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, c.status) << c.path;
    }
}

TEST_F(GuideServerTest, AResumeAgainstAChangedPackageGetsTheWholeNewPackage) {
    const std::string path = ServerFixture::Keyed("release/F6B2001/");
    httplib::Result before = Get(path);
    ASSERT_TRUE(before);
    std::string etag = before->get_header_value("ETag");
    WriteFile(content_.path(), "guides/forwarder/tree/pages/fi/new.text", R"({"title": "Uusi"})");
    fixture_->Republish();
    // The ETag belongs to the package before the change. Sending the new package from byte 1000 on
    // would let the client join parts of two different archives, so the range has to be dropped
    // and the answer is 200.
    httplib::Result resumed = Get(path, {{"Range", "bytes=1000-"}, {"If-Range", etag}});
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->status, 200);
    std::string sha = resumed->get_header_value(GuideApi::kShaHeader);
    EXPECT_NE(sha, before->get_header_value(GuideApi::kShaHeader));
    // The body has to be complete in itself: its digest is the one in the header, with nothing
    // taken from the first download.
    EXPECT_EQ(BytesSha256(resumed->body), sha);
    EXPECT_TRUE(fs::exists(Unpack(resumed->body, "resumed") / "F6B2001/pages/fi/new.text"));
}

TEST_F(GuideServerTest, ADownloadUnderWayIsAnsweredFromTheStateItStartedWith) {
    // Larger than the socket buffers, so most of it is laid out after the content changed.
    fs::path video = content_.path() / "guides/forwarder/tree/videos/pump.mp4";
    // 24 << 20 is 25165824 bytes, or 24 MiB.
    WriteFile(video.parent_path(), "pump.mp4", NoiseBytes(24 << 20, 11));
    fixture_->Republish();
    const std::string url = fixture_->server().BaseUrls().front();
    httplib::Client slow(url.substr(0, url.size() - 5));
    std::string body;
    std::string sha;
    bool changed = false;
    httplib::Result answer = slow.Get(
        ServerFixture::Keyed("release/F6B2001/"),
        [&](const httplib::Response& response) {
            // Called once the headers are in and before any of the body, so this is the digest
            // promised before the content changes. Returning true lets the download go on.
            sha = response.get_header_value(GuideApi::kShaHeader);
            return true;
        },
        [&](const char* data, std::size_t length) {
            body.append(data, length);
            // Acts once, after more than 1048576 bytes have come in. While this callback is busy
            // nothing is read from the connection, so the server cannot run far ahead of it.
            if (!changed && body.size() > (1 << 20)) {
                changed = true;
                WriteFile(video.parent_path(), "pump.mp4", NoiseBytes(24 << 20, 12));
                // The new content is published and served when this returns, so the remaining
                // bytes are sent while a newer state is already current.
                fixture_->Republish();
            }
            return true;
        });
    ASSERT_TRUE(answer);
    EXPECT_TRUE(changed);
    // The bytes received before and after the change have to add up to the one package announced
    // in the header.
    EXPECT_EQ(BytesSha256(body), sha);
    httplib::Result after = Get(ServerFixture::Keyed("release/F6B2001/"));
    ASSERT_TRUE(after);
    EXPECT_NE(after->get_header_value(GuideApi::kShaHeader), sha);
    EXPECT_EQ(ReadFile(Unpack(after->body, "after") / "F6B2001/videos/pump.mp4"), ReadFile(video));
}

TEST_F(GuideServerTest, ParallelFirstRequestsShareOnePackage) {
    // Each thread writes only its own element and the vector is not resized, so no lock is needed.
    std::vector<std::string> shas(8);
    std::vector<std::thread> threads;
    const std::string url = fixture_->server().BaseUrls().front();
    for (std::size_t i = 0; i < shas.size(); ++i) {
        // The index is captured by value, because the loop goes on changing i while the threads
        // run.
        threads.emplace_back([&, i] {
            // Each thread has a client of its own, so the eight requests go over separate
            // connections and are not queued behind one another.
            httplib::Client own(url.substr(0, url.size() - 5));
            own.set_url_encode(false);
            httplib::Result result = own.Get(ServerFixture::Keyed("release/H8A1002/"));
            // A failed request leaves its element empty, which the checks after the joins do not
            // accept.
            if (result && result->status == 200) {
                WriteFile(scratch_.path(), "p" + std::to_string(i) + ".zip", result->body);
                shas[i] = result->get_header_value(GuideApi::kShaHeader) + "=" +
                          FileSha256(scratch_.path() / ("p" + std::to_string(i) + ".zip"));
            }
        });
    }
    // The results are read only after every thread has ended.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::string& sha : shas) {
        EXPECT_EQ(sha, shas[0]);
        // Each entry is the header's digest, an equals sign and the digest of the body: characters
        // 0 to 63, the sign at 64, and the rest from 65.
        EXPECT_EQ(sha.substr(0, 64), sha.substr(65));
    }
}

}  // namespace
}  // namespace vireon::test

namespace vireon::test {
namespace {

// The sample content as the app gets it: every serial's package unpacks to a tree whose
// measured size is the one the server announced.
TEST(SampleContent, EveryGuideUnpacksToTheAnnouncedSize) {
    // Uses the content in the source tree rather than content written by the test; the build
    // supplies VIREON_SOURCE_DIR.
    fs::path sample = fs::path(VIREON_SOURCE_DIR) / "content/sample";
    if (!fs::is_directory(sample / "guides")) {
        GTEST_SKIP() << "no sample content yet";
    }
    std::string key = ReadFile(sample / "api-key");
    // Cuts the key at the first line break, so a file holding abc and a newline gives abc. Without
    // a line break find_first_of returns npos and substr keeps the whole text.
    key = key.substr(0, key.find_first_of("\r\n"));
    ServerFixture fixture(sample);
    TempDir scratch;
    for (const char* serial : {"H8A1001", "H8A1002", "F6B2001"}) {
        // The sample has a key of its own, so the path is built with Api and that key; Keyed would
        // add kTestKey.
        auto size = fixture.client().Get(ServerFixture::Api("getGuideSize/") + serial +
                                         "/offline/null/" + key);
        ASSERT_TRUE(size);
        ASSERT_EQ(size->status, 200) << serial << ": " << size->body;
        auto package = fixture.client().Get(ServerFixture::Api("release/") + serial + "/" + key);
        ASSERT_TRUE(package);
        ASSERT_EQ(package->status, 200) << serial;
        WriteFile(scratch.path(), std::string(serial) + ".zip", package->body);
        fs::path target = scratch.path() / "offline";
        fs::create_directories(target);
        auto report = ZipReader::Extract(scratch.path() / (std::string(serial) + ".zip"), target);
        ASSERT_TRUE(report) << report.error();
        // No entry of the archive may have been left out, or the measured tree would not be the
        // whole package.
        EXPECT_TRUE(report->skipped.empty()) << serial;
        Result<double> measured = GuideSize::MeasureTree(target / serial);
        ASSERT_TRUE(measured) << measured.error();
        EXPECT_EQ(std::stod(json::parse(size->body)["size"].get<std::string>()), *measured)
            << serial;
        EXPECT_TRUE(fs::exists(target / serial / "pages/fi/info.text")) << serial;
        // All serials unpack into the same directory, so it is cleared before the next pass.
        fs::remove_all(target);
    }
}

}  // namespace
}  // namespace vireon::test
