// The manifest both the guide server and the app read: its canonical text and digest, its
// strict reading of bad input, and the comparison that tells an update what to fetch.
#include <gtest/gtest.h>

#include "core/model/guide_manifest.h"
#include "test_content.h"

namespace vireon::test {
namespace {

const std::string kA(64, 'a');
const std::string kB(64, 'b');
const std::string kC(64, 'c');

// Both lists are sorted and each file's directory is listed along with its parent, because
// FromJson refuses a manifest that breaks either rule. The sizes 3 and 12 give the total of 15
// checked below.
GuideManifest Sample() {
    GuideManifest manifest;
    manifest.directories = {"images", "pages", "pages/fi"};
    manifest.files = {{"images/a.png", 3, kA}, {"pages/fi/info.text", 12, kB}};
    return manifest;
}

TEST(GuideManifest, WritesOneCanonicalTextAndItsDigest) {
    GuideManifest manifest = Sample();
    // The members stand in alphabetical order with no blanks between them. The digest is taken
    // over exactly these bytes, so another order or one added space would give the same manifest a
    // different digest.
    const std::string expected =
        R"({"directories":["images","pages","pages/fi"],"files":[{"path":"images/a.png","sha256":")" +
        kA + R"(","size":3},{"path":"pages/fi/info.text","sha256":")" + kB +
        R"(","size":12}],"format":1})";
    EXPECT_EQ(manifest.ToJson(), expected);
    EXPECT_EQ(manifest.Digest(), BytesSha256(expected));
    EXPECT_EQ(manifest.TotalBytes(), 15u);

    Result<GuideManifest> read = GuideManifest::FromJson(expected);
    // ASSERT rather than EXPECT, since the next line reads through the result and needs a value
    // there.
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->ToJson(), expected);
    // A name with a quote survives the round trip.
    manifest.files.push_back({"pages/fi/say \"hi\".text", 1, kC});
    // The added file can go at the end without Normalize, because "pages/fi/say" sorts after
    // "pages/fi/info.text". Anywhere else the reader would refuse the list as out of order.
    Result<GuideManifest> quoted = GuideManifest::FromJson(manifest.ToJson());
    ASSERT_TRUE(quoted) << quoted.error();
    EXPECT_EQ(quoted->files.back().path, "pages/fi/say \"hi\".text");
}

// Each row gives FromJson one bad text and a fragment its error has to contain, so a text refused
// for some other reason still fails the test.
TEST(GuideManifest, RefusesWhatCouldMisleadADevice) {
    // The arguments are raw JSON pasted between the brackets. The tail brings its own leading
    // comma, which lets a row change the format, add a member or repeat one.
    auto text = [](const std::string& directories, const std::string& files,
                   const std::string& tail = R"(,"format":1)") {
        return R"({"directories":[)" + directories + R"(],"files":[)" + files + "]" + tail + "}";
    };
    // The path comes with its JSON quotes and the size as bare JSON. That way a row can pass
    // escapes, broken bytes, 1.5 or a quoted "1" just as they should appear in the text.
    auto file = [](const std::string& path, const std::string& size = "1",
                   const std::string& sha = std::string(64, 'a')) {
        return R"({"path":)" + path + R"(,"sha256":")" + sha + R"(","size":)" + size + "}";
    };
    struct Case {
        const char* what;
        std::string json;
        const char* error;
    };
    // The order check is strict: the same file twice gives the same "not in order" error as b
    // before a. The size 18014398509481984 is 2^54, past 2^53, up to which a double holds every
    // whole number exactly.
    const Case cases[] = {
        {"not JSON", "{", "not valid JSON"},
        {"a list", "[]", "expected an object"},
        {"an unknown member", text("", "", R"(,"format":1,"extra":1)"), "extra: unknown member"},
        {"no files", R"({"directories":[],"format":1})", "files: missing"},
        {"another format", text("", "", R"(,"format":2)"), "format"},
        {"a member twice", text("", "", R"(,"format":1,"format":1)"), "given twice"},
        {"a parent step", text(R"("a")", file(R"("a/../x")")), "\"..\" step"},
        {"an absolute path", text("", file(R"("/etc/passwd")")), "empty step"},
        {"a doubled slash", text(R"("a")", file(R"("a//b")")), "empty step"},
        {"a trailing slash", text(R"("a")", file(R"("a/")")), "empty step"},
        {"a hidden step", text(R"(".staging")", file(R"(".staging/x")")), "hidden step"},
        {"a backslash", text("", file(R"("a\\b")")), "backslash"},
        {"a control character", text("", file(R"("a\u0001b")")), "control character"},
        {"no UTF-8", text("", file("\"a\xff\"")), "not valid JSON"},
        {"an overlong form", text("", file("\"a\xc0\xaf\"")), "not valid JSON"},
        {"a negative size", text("", file(R"("a")", "-1")), "whole number"},
        {"a fractional size", text("", file(R"("a")", "1.5")), "whole number"},
        {"a size in text", text("", file(R"("a")", R"("1")")), "whole number"},
        {"a size beyond a double", text("", file(R"("a")", "18014398509481984")), "too large"},
        {"an upper-case digest", text("", file(R"("a")", "1", std::string(64, 'A'))), "sha256"},
        {"a short digest", text("", file(R"("a")", "1", std::string(63, 'a'))), "sha256"},
        {"files out of order", text("", file(R"("b")") + "," + file(R"("a")")), "not in order"},
        {"a file twice", text("", file(R"("a")") + "," + file(R"("a")")), "not in order"},
        {"a directory not listed", text("", file(R"("pages/a")")), "directory of pages/a"},
        {"a parent not listed", text(R"("pages/fi")", ""), "parent of pages/fi"},
        {"a file that is a directory", text(R"("a")", file(R"("a")")), "also a directory"},
        {"a file without a digest", text("", R"({"path":"a","size":1})"), "sha256: missing"},
    };
    for (const Case& c : cases) {
        Result<GuideManifest> read = GuideManifest::FromJson(c.json);
        ASSERT_FALSE(read) << c.what;
        // Only a part of the message is compared, so its wording may grow. The whole message is
        // printed when the part is not found.
        EXPECT_NE(read.error().find(c.error), std::string::npos) << c.what << ": " << read.error();
    }
    // What a builder is told before it writes a name the text could not carry.
    EXPECT_EQ(GuideManifest::WhyBadPath("a\xff"), "not valid UTF-8");
    EXPECT_EQ(GuideManifest::WhyBadPath("a\xed\xa0\x80"), "not valid UTF-8");  // a surrogate
    // Well-formed sequences of two and three bytes pass, and so does the slash between steps. An
    // empty answer means there is nothing wrong with the path.
    EXPECT_EQ(GuideManifest::WhyBadPath("k\xc3\xa4ytt\xc3\xb6/\xe2\x82\xac.text"), "");
}

// Files are matched by digest and not by path, so bytes the device already has are copied even
// when their name has changed.
TEST(GuideManifest, TellsWhatAnUpdateFetchesAndWhatItTakesFromTheInstalledCopy) {
    GuideManifest installed;
    installed.directories = {"images", "pages"};
    installed.files = {{"images/a.png", 3, kA}, {"pages/old.text", 5, kB}};
    GuideManifest offered;
    offered.directories = {"images", "pages"};
    // A renamed file keeps its bytes, a new file's bytes appear twice, one file is gone.
    offered.files = {{"images/a.png", 3, kA},
                     {"images/copy.png", 7, kC},
                     {"images/twin.png", 7, kC},
                     {"pages/renamed.text", 5, kB}};
    // The offered manifest is the object and the installed one the argument. Here kA and kB are
    // found in the installed copy, and kC is the only digest left to fetch.
    ManifestDelta delta = offered.CompareWith(installed);
    ASSERT_EQ(delta.reused.size(), 2u);
    EXPECT_EQ(delta.reused[0].path, "images/a.png");
    EXPECT_EQ(delta.reused[0].from, "images/a.png");
    EXPECT_EQ(delta.reused[1].path, "pages/renamed.text");
    // The path is the name in the new guide and from is the name to copy in the old one; they
    // differ only for a renamed file.
    EXPECT_EQ(delta.reused[1].from, "pages/old.text");
    ASSERT_EQ(delta.fetched.size(), 1u);
    EXPECT_EQ(delta.fetched[0].sha256, kC);
    // Two files of 7 bytes share kC, so 7 bytes are fetched and not 14.
    EXPECT_EQ(delta.fetchedBytes, 7u);
    // Nothing installed: everything is fetched, each digest once.
    ManifestDelta fresh = offered.CompareWith(GuideManifest{});
    // Four files hold three different digests: 3 + 7 + 5 = 15 bytes, while the files themselves
    // add up to 22.
    EXPECT_EQ(fresh.fetched.size(), 3u);
    EXPECT_EQ(fresh.fetchedBytes, 15u);
}

// The input breaks two rules of the reader: b.text comes before a.text, and no parent is listed.
// Normalize adds pages and pages/fi for the file and videos for videos/empty, then sorts both
// lists.
TEST(GuideManifest, NormalizeListsEveryParent) {
    GuideManifest manifest;
    manifest.files = {{"pages/fi/b.text", 1, kA}, {"a.text", 1, kB}};
    manifest.directories = {"videos/empty"};
    manifest.Normalize();
    EXPECT_EQ(manifest.directories,
              (std::vector<std::string>{"pages", "pages/fi", "videos", "videos/empty"}));
    EXPECT_EQ(manifest.files.front().path, "a.text");
    // What Normalize leaves behind has to pass the strict reader, so the two must agree on order
    // and parents.
    EXPECT_TRUE(GuideManifest::FromJson(manifest.ToJson()));
}

TEST(ManifestOffer, CarriesTheManifestWithItsOwnDigestOnly) {
    ManifestOffer offer;
    offer.manifest = Sample();
    // The digest has to be taken after the manifest is complete, since reading the offer compares
    // it with the manifest that came along.
    offer.digest = offer.manifest.Digest();
    offer.packageSize = 1234;
    offer.packageSha256 = kC;
    Result<ManifestOffer> read = ManifestOffer::FromJson(offer.ToJson());
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->digest, offer.digest);
    EXPECT_EQ(read->packageSize, 1234u);
    EXPECT_EQ(read->packageSha256, kC);
    EXPECT_EQ(read->manifest.ToJson(), offer.manifest.ToJson());
    // Compose takes the manifest as text already written, and must still give byte for byte what
    // ToJson gives for the same offer.
    EXPECT_EQ(ManifestOffer::Compose(offer.digest, offer.manifest.ToJson(), 1234, kC),
              offer.ToJson());

    // kA is a well-formed digest, so only the comparison with the manifest can refuse this offer.
    ManifestOffer wrong = offer;
    wrong.digest = kA;
    Result<ManifestOffer> refused = ManifestOffer::FromJson(wrong.ToJson());
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("not the digest of the manifest"), std::string::npos);
    // Start again from the good offer, so that the package digest is the only thing wrong this
    // time.
    wrong = offer;
    wrong.packageSha256 = "x";
    EXPECT_FALSE(ManifestOffer::FromJson(wrong.ToJson()));
}

}  // namespace
}  // namespace vireon::test
