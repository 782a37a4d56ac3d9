/*
 * These tests write a small guide as JSON page files into a temporary directory and check what
 * search makes of it. The first test looks at the text parts gathered from the pages, the second
 * at the index built from those parts, and a separate table test at the line shown around a hit.
 * The index test runs as one story: build, query, open unchanged, add a page, query again, so its
 * steps depend on their order.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/text/search_folding.h"
#include "viewer/guide_search.h"

namespace vireon {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is flushed and closed before this returns and the next
// step reads complete content.
void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

class GuideSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep tests that run in parallel out of each other's
        // directories.
        root_ = fs::temp_directory_path() /
                ("vireon-guide-search-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so leftovers of a crashed run may stand here.
        fs::remove_all(root_);
        guide_ = root_ / "offline/H8A1001";
        Write(guide_ / "pages/fi/info.text", R"({"name": "Kone", "button1_name": "Pikaopas"})");
        Write(guide_ / "pages/fi/chain.text", R"({"title": "Ketjun kiristys", "rows": [
            {"components": [{"component_type": "text", "content": "Tarkista ketjunkiristin."}]},
            {"components": [{"component_type": "button", "content": "Lue lisää", "settings": {"link": "more"}},
                            {"component_type": "video", "content": "Video: ketjun vaihto"}]},
            {"components": [{"component_type": "visnav_button", "content": "Ohjaamo", "settings": {"link": "cab"}}]}]})");
        Write(guide_ / "pages/fi/broken.text", "{ not json");
        Write(guide_ / "pages/sv/chain.text", R"({"title": "Kedjespänning", "rows": []})");
        // The two screens name each other as nextPic, so a walk that did not remember visited
        // screens would never end.
        Write(
            guide_ / "visnavs/fi/cab.text",
            R"({"background": "cab.png", "buttons": [{"name": "Ohjaussauva", "nextPic": "panel"}]})");
        Write(guide_ / "visnavs/fi/panel.text",
              R"({"background": "p.png", "buttons": [{"name": "Hätäseis", "nextPic": "cab"}]})");
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
    fs::path guide_;
};

TEST_F(GuideSearchTest, TheSearchedTextIsWhatThePageScreenShows) {
    std::vector<TextPart> parts = GuideSearchParts(guide_);
    std::vector<std::string> seen;
    for (const TextPart& part : parts) {
        seen.push_back(part.language + "/" + part.document + "/" + std::to_string(part.part) +
                       ": " + part.text);
    }
    // The start page and the unreadable page are left out; the hotspot chain is followed once
    // (it leads back to its start).
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "fi/chain/-1: Ketjun kiristys",
                        "fi/chain/0: Tarkista ketjunkiristin.",
                        "fi/chain/1: Lue lisää · Video: ketjun vaihto",
                        "fi/chain/2: Ohjaamo · Ohjaussauva · Hätäseis",
                        "sv/chain/-1: Kedjespänning",
                    }));
}

// The index path mirrors the guide's path below the root, under "Search", and a trailing slash on
// the guide path must not change the name.
TEST_F(GuideSearchTest, TheIndexLivesBesideTheAreaAndIsBuiltAgainOnlyWhenThePagesChange) {
    fs::path index = SearchIndexPath(root_, guide_);
    EXPECT_EQ(index, root_ / "Search/offline/H8A1001.sqlite");
    EXPECT_EQ(SearchIndexPath(root_, root_ / "General/VAZIDEDIRI-H8/"),
              root_ / "Search/General/VAZIDEDIRI-H8.sqlite");

    // A guide installed before search existed has no index: the first open builds it.
    ASSERT_FALSE(fs::exists(index));
    ASSERT_TRUE(EnsureGuideIndex(guide_, index));
    auto built = fs::last_write_time(index);
    auto opened = TextIndex::Open(index);
    ASSERT_TRUE(opened);
    // "hataseis" is typed without marks and stands only on the second hotspot screen. Its text
    // belongs to the row with the button that leads there, hence part 2.
    auto hits = (*opened)->Search("fi", SearchWords("hataseis"), 10);
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ(hits->front().part, 2);
    // Closes the index before the next calls check and replace the file.
    opened->reset();

    // Opening again: nothing changed, nothing built.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(EnsureGuideIndex(guide_, index));
    EXPECT_EQ(fs::last_write_time(index), built);

    // An update of the guide changes a page: the index follows.
    Write(
        guide_ / "pages/fi/oil.text",
        R"({"title": "Hydrauliöljy", "rows": [{"components": [{"component_type": "text", "content": "Öljynvaihto"}]}]})");
    ASSERT_TRUE(EnsureGuideIndex(guide_, index));
    opened = TextIndex::Open(index);
    ASSERT_TRUE(opened);
    hits = (*opened)->Search("fi", SearchWords("oljynvaihto"), 10);
    ASSERT_TRUE(hits);
    EXPECT_EQ(hits->size(), 1u);
}

// Offsets, as in TextHit, are bytes: "Öljy" has length 5 because Ö takes two. In the cut case
// "kuin ketju mainitaan lopussa" is 28 characters; adding "ennen" before it or "vasta" after it
// would make 34, over the width of 30.
TEST(SearchContextLine, MarksTheHitAndCutsLongTextAtBlanks) {
    struct Case {
        std::string text;
        std::string word;
        std::size_t width;
        std::string line;
    };
    const Case cases[] = {
        {"Tarkista ketju.", "ketju", 90, "Tarkista «ketju»."},
        {"Alku on pitkä ja siinä on paljon sanoja ennen kuin ketju mainitaan lopussa vasta",
         "ketju", 30, "…kuin «ketju» mainitaan lopussa…"},
        {"Öljy ensin", "Öljy", 90, "«Öljy» ensin"},
    };
    for (const Case& c : cases) {
        TextHit hit;
        hit.text = c.text;
        // The word must occur in the text exactly as written, since this search does no folding.
        hit.at = c.text.find(c.word);
        hit.length = c.word.size();
        EXPECT_EQ(SearchContextLine(hit, c.width), c.line) << c.text;
    }
}

}  // namespace
}  // namespace vireon
