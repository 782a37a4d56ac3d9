/*
 * Builds small guides of JSON pages and hotspot files in a temporary directory and checks the text
 * search over them, from the texts taken out of the pages to the line shown for a hit. The
 * fixture's guide is the common start: its parts go into an SQLite index kept outside the guide's
 * directory, and EnsureGuideIndex decides whether that index stays or is built again. The damage
 * cases depend on order: build, spoil, check that the stamp still reads, then ensure again and
 * search. Other tests stop a build midway and look for files left behind. The last one works on
 * plain strings without the fixture.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "platform/runtime/background.h"
#include "platform/text/search_folding.h"
#include "viewer/guide_search.h"

namespace vireon {
namespace {

namespace fs = std::filesystem;

// Makes the missing directories first, since ofstream does not create them. An existing file is
// replaced, and the temporary stream closes at the end of the statement, so the content is on file
// when the function returns.
void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

class GuideSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's directories. Clearing the directory first matters when an ended run with the
        // same id left files there.
        root_ = fs::temp_directory_path() /
                ("vireon-guide-search-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        guide_ = root_ / "offline/H8A1001";
        Write(guide_ / "pages/fi/info.text", R"({"name": "Kone", "button1_name": "Pikaopas"})");
        // The three rows become parts 0, 1 and 2. Row 1 has two components to be joined into one
        // text, and row 2 links to the hotspot picture "cab".
        Write(guide_ / "pages/fi/chain.text", R"({"title": "Ketjun kiristys", "rows": [
            {"components": [{"component_type": "text", "content": "Tarkista ketjunkiristin."}]},
            {"components": [{"component_type": "button", "content": "Lue lisää", "settings": {"link": "more"}},
                            {"component_type": "video", "content": "Video: ketjun vaihto"}]},
            {"components": [{"component_type": "visnav_button", "content": "Ohjaamo", "settings": {"link": "cab"}}]}]})");
        Write(guide_ / "pages/fi/broken.text", "{ not json");
        Write(guide_ / "pages/sv/chain.text", R"({"title": "Kedjespänning", "rows": []})");
        // cab leads to panel and panel back to cab, so code that follows nextPic without
        // remembering where it has been would not end.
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
        // Each part is flattened to language/document/part: text, so one comparison covers content
        // and order. Part -1 is the page's title and rows count from 0; the Swedish page has no
        // rows and gives only its title.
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

TEST_F(GuideSearchTest, TheIndexLivesBesideTheAreaAndIsBuiltAgainOnlyWhenThePagesChange) {
    fs::path index = SearchIndexPath(root_, guide_);
    // The guide's path below the root is repeated under Search with .sqlite added. The second
    // check passes a path that ends in a slash, which must not change the file's name.
    EXPECT_EQ(index, root_ / "Search/offline/H8A1001.sqlite");
    EXPECT_EQ(SearchIndexPath(root_, root_ / "General/VAZIDEDIRI-H8/"),
              root_ / "Search/General/VAZIDEDIRI-H8.sqlite");

    // A guide installed before search existed has no index: the first open builds it.
    ASSERT_FALSE(fs::exists(index));
    ASSERT_TRUE(EnsureGuideIndex(guide_, index));
    auto built = fs::last_write_time(index);
    auto opened = TextIndex::Open(index);
    ASSERT_TRUE(opened);
    // Typed without the dots, "hataseis" must find "Hätäseis". That word stands only in the panel
    // picture, yet the hit is part 2, the row whose button opens the chain from cab to panel.
    auto hits = (*opened)->Search("fi", SearchWords("hataseis"), 10);
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ(hits->front().part, 2);
    // Lets go of the opened index before the same file is ensured again.
    opened->reset();

    // Opening again: nothing changed, nothing built.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The pause before this call lets a rewritten file show a later time; without it a needless
    // build could go unnoticed.
    ASSERT_TRUE(EnsureGuideIndex(guide_, index));
    EXPECT_EQ(fs::last_write_time(index), built);

    // An update of the guide changes a page: the index follows.
    Write(
        guide_ / "pages/fi/oil.text",
        R"({"title": "Hydrauliöljy", "rows": [{"components": [{"component_type": "text", "content": "Öljynvaihto"}]}]})");
    // The new page alone has to make the old index count as out of date. The word searched for
    // below stands only on that page, so its single hit shows that the content was indexed anew.
    ASSERT_TRUE(EnsureGuideIndex(guide_, index));
    opened = TextIndex::Open(index);
    ASSERT_TRUE(opened);
    hits = (*opened)->Search("fi", SearchWords("oljynvaihto"), 10);
    ASSERT_TRUE(hits);
    EXPECT_EQ(hits->size(), 1u);
}

// Runs SQL on an index file from outside, as another program or a damaged disk would change it.
void Change(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    // A fatal check in a helper ends only the helper, not the calling test, and it needs a
    // function that returns void.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // SQLite sets the error text only on failure, so the message tests it for null; freeing a null
    // pointer afterwards does nothing.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// The bytes of the second half of a file replaced by random ones.
void Scramble(const fs::path& file) {
    // Opening for both reading and writing keeps the content, where writing alone would empty the
    // file. It also means the file must already exist.
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    io.seekg(0, std::ios::end);
    const std::streamoff size = io.tellg();
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(23);
    // The size stays the same and the first half is untouched: of 40960 bytes, those from 20480 on
    // are replaced. The test relies on the stamp still being readable after this.
    io.seekp(size / 2);
    for (std::streamoff i = size / 2; i < size; ++i) {
        io.put(static_cast<char>(random()));
    }
}

TEST_F(GuideSearchTest, AnIndexThatIsDamagedOrAnotherGuidesIsBuiltAgainThoughItsStampReads) {
    const fs::path index = SearchIndexPath(root_, guide_);
    // Taken once for all cases, which holds because nothing below changes this guide's own pages.
    const std::string stamp = GuideSearchStamp(guide_);
    // Another guide: the same page names, other texts.
    const fs::path other = root_ / "offline/H8A1002";
    // The names fi/chain and sv/chain are the same as in the fixture's guide, so a comparison of
    // page names cannot tell the two apart; only the texts differ.
    Write(other / "pages/fi/chain.text", R"({"title": "Sahan teroitus", "rows": []})");
    Write(other / "pages/sv/chain.text", R"({"title": "Slipning", "rows": []})");
    // And one with pages of other names.
    const fs::path third = root_ / "offline/F6A2001";
    Write(third / "pages/fi/crane.text", R"({"title": "Nosturi", "rows": []})");
    const fs::path scratch = root_ / "scratch.sqlite";

    // The damages capture the paths by reference and run later, one per pass of the loop. A fatal
    // check inside one of them ends that lambda only, and the loop goes on.
    struct Case {
        const char* name;
        std::function<void()> damage;
    } cases[] = {
        {"random bytes in its second half", [&] { Scramble(index); }},
        {"its word index's data table dropped", [&] { Change(index, "DROP TABLE words_data"); }},
        {"its vocabulary dropped", [&] { Change(index, "DROP TABLE vocabulary"); }},
        {"its documents emptied", [&] { Change(index, "DELETE FROM documents"); }},
        {"another guide's index with this guide's stamp",
         [&] {
             // Written under a false stamp first and then changed through SQL. The UPDATE has no
             // WHERE, so it sets the value in every row of meta.
             ASSERT_TRUE(TextIndex::Write(scratch, "x", GuideSearchParts(other)));
             Change(scratch, "UPDATE meta SET value = '" + stamp + "'");
             // Moves the prepared file over the index just built, and leaves the scratch path free
             // for the next case.
             fs::rename(scratch, index);
         }},
        {"an index of other pages with this guide's stamp",
         [&] {
             ASSERT_TRUE(TextIndex::Write(scratch, stamp, GuideSearchParts(third)));
             fs::rename(scratch, index);
         }},
        {"an index of this guide's pages and one more, with this guide's stamp",
         [&] {
             // All the right pages are present with the right texts, so only the extra fi/crane
             // gives this index away. A check that merely looks for the guide's own pages would
             // pass it.
             std::vector<TextPart> parts = GuideSearchParts(guide_);
             for (TextPart& part : GuideSearchParts(third)) {
                 parts.push_back(part);
             }
             ASSERT_TRUE(TextIndex::Write(scratch, stamp, parts));
             fs::rename(scratch, index);
         }},
        {"a directory at its path",
         [&] {
             // The file has to go before a directory can take its name. The file put inside makes
             // the directory non-empty, so a plain remove would fail on it.
             fs::remove(index);
             Write(index / "left-over", "x");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without an index, so the damage falls on a freshly built one and not on
        // what the case before left.
        fs::remove_all(index);
        ASSERT_TRUE(EnsureGuideIndex(guide_, index));
        c.damage();
        // The stamp still reads (but for the directory, which is no index at all).
        if (std::string_view(c.name) != "a directory at its path") {
            // This shows that the stamp alone would let the damaged index pass, so the rebuild
            // expected next must come from a look at the content. An unreadable stamp becomes ""
            // and fails here.
            EXPECT_EQ(TextIndex::StampOf(index).value_or(""), stamp);
        }
        ASSERT_TRUE(EnsureGuideIndex(guide_, index));
        auto opened = TextIndex::Open(index);
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_TRUE((*opened)->Check()) << (*opened)->Check().error();
        EXPECT_TRUE(CheckGuideIndex(guide_, **opened));
        // Exactly the guide's two pages, each listed once although fi/chain has four parts. A
        // leftover fi/crane would show up here.
        EXPECT_EQ(
            (*opened)->Documents().value_or({}),
            (std::vector<std::pair<std::string, std::string>>{{"fi", "chain"}, {"sv", "chain"}}));
        // The word stands only in this guide's Finnish title, "Ketjun kiristys", so another
        // guide's texts would give no hit.
        auto hits = (*opened)->Search("fi", SearchWords("kiristys"), 10);
        ASSERT_TRUE(hits) << hits.error();
        ASSERT_EQ(hits->size(), 1u);
        EXPECT_EQ(hits->front().document, "chain");
    }
}

TEST_F(GuideSearchTest, ASoundIndexIsKeptAndCanBeBuiltAgainOnRequest) {
    const fs::path index = SearchIndexPath(root_, guide_);
    ASSERT_TRUE(EnsureGuideIndex(guide_, index));
    auto built = fs::last_write_time(index);
    // One pause serves both comparisons: a build in either later call falls at least 20 ms after
    // the first and shows a different time.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(EnsureGuideIndex(guide_, index));
    EXPECT_EQ(fs::last_write_time(index), built);
    // After a search on it failed, its owner asks for a new one.
    ASSERT_TRUE(EnsureGuideIndex(guide_, index, true));
    // The index was sound and its pages unchanged, so only the third argument can have caused this
    // build.
    EXPECT_NE(fs::last_write_time(index), built);
}

// Files left in a directory, for what an index build leaves behind.
std::vector<std::string> FilesIn(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // With an error code, a directory that is missing gives an empty list instead of an exception.
    // The order of entries is not defined, which does not matter while the tests expect empty
    // lists.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST_F(GuideSearchTest, ABuildWhileTheAppClosesGivesUpAndTheNextOpeningBuildsTheIndex) {
    fs::path index = SearchIndexPath(root_, guide_);
    // The worker is one instance for the whole process. The flag is taken back before anything is
    // checked, so that a failed check cannot leave it set for later tests.
    BackgroundWorker::Instance().SetStopping(true);
    Status stopped = EnsureGuideIndex(guide_, index);
    BackgroundWorker::Instance().SetStopping(false);
    EXPECT_FALSE(stopped);
    // Not even a half-written file may stay, as the next opening could meet it. The check also
    // passes if the directory was never made.
    EXPECT_EQ(FilesIn(index.parent_path()), std::vector<std::string>{});

    ASSERT_TRUE(EnsureGuideIndex(guide_, index));
    auto opened = TextIndex::Open(index);
    ASSERT_TRUE(opened);
    EXPECT_EQ((*opened)->Search("fi", SearchWords("hataseis"), 10)->size(), 1u);
}

TEST_F(GuideSearchTest, AnIndexWriteAskedToStopEndsWithoutAFile) {
    // Enough text that SQLite asks many times while it writes.
    std::vector<TextPart> parts;
    // Gives 2000 parts, each with its own number from 0 to 1999, so no two texts are alike.
    for (int page = 0; page < 400; ++page) {
        for (int part = 0; part < 5; ++part) {
            parts.push_back({"fi", "page" + std::to_string(page), part,
                             "Tarkista ketju " + std::to_string(page * 5 + part) +
                                 " ja öljynvaihto hydrauliikka letku paine suodatin"});
        }
    }
    struct Case {
        const char* what;
        int stopAtCall;  // the call of `stopped` that first says true; 0: never
        bool written;
    };
    const Case cases[] = {
        {"never asked to stop", 0, true},
        {"asked at once", 1, false},
        // Only an interruption inside the writing sees a third call.
        {"asked while SQLite writes", 3, false},
    };
    for (const Case& c : cases) {
        fs::path file = root_ / "Search" / (std::string("w") + std::to_string(c.stopAtCall));
        int calls = 0;
        // With stopAtCall 0 the left side is false and nothing is counted. With 3, the first two
        // calls answer false, and the third and any later one true.
        std::function<bool()> stopped = [&] { return c.stopAtCall > 0 && ++calls >= c.stopAtCall; };
        Status status = TextIndex::Write(file, "stamp", parts, stopped);
        EXPECT_EQ(static_cast<bool>(status), c.written) << c.what;
        EXPECT_EQ(fs::exists(file), c.written) << c.what;
        if (!c.written) {
            // Equal, not just at least: after the first true the writer must not ask again.
            EXPECT_EQ(calls, c.stopAtCall) << c.what;
        }
        // Takes away the finished file of the case that succeeds, and does nothing where none was
        // written. What the directory still holds after that would be a leftover of the writing,
        // such as a temporary file.
        fs::remove(file);
        EXPECT_EQ(FilesIn(file.parent_path()), std::vector<std::string>{}) << c.what;
    }
}

// The marked pieces of a line, in order.
std::vector<std::string> MarkedPieces(const SearchLine& line) {
    std::vector<std::string> pieces;
    // Start and length count bytes, as substr does, so the mark on "öljy" has a length of 5 in
    // UTF-8.
    for (const auto& [start, length] : line.marks)
        pieces.push_back(line.text.substr(start, length));
    return pieces;
}

TEST(SearchContextLine, MarksTheWordsAndCutsLongTextAtBlanksAndKeepsListItemsApart) {
    struct Case {
        std::string text;
        std::string typed;  // the first word is the hit
        std::size_t width;
        std::string line;
        std::vector<std::string> marked;
    };
    // The marks are expected in the order of the line, not of the typing: "suodatin oljy" gives
    // öljy, öljy, suodatin. At width 30 the text is cut on both sides at blanks, leaving 28
    // characters between the two "…".
    const Case cases[] = {
        {"Tarkista ketju.", "ketju", 90, "Tarkista ketju.", {"ketju"}},
        {"Alku on pitkä ja siinä on paljon sanoja ennen kuin ketju mainitaan lopussa vasta",
         "ketju",
         30,
         "…kuin ketju mainitaan lopussa…",
         {"ketju"}},
        {"Öljy ensin", "oljy", 90, "Öljy ensin", {"Öljy"}},
        // The items of a list ran together ("AdBlue 4 Renkaat").
        {"Tarkasta ennen käynnistämistä:\n1 Moottoriöljyn määrä\n2 Hydrauliöljyn määrä\n3 "
         "Polttoaine ja AdBlue\n4 Renkaat, ketjut ja telit",
         "adblue",
         60,
         "…3 Polttoaine ja AdBlue · 4 Renkaat, ketjut ja telit",
         {"AdBlue"}},
        // After a sentence a blank is enough.
        {"Polttoaine: säiliö 350 litraa.\nAdBlue: ISO 22241, säiliö 40 litraa.",
         "adblue",
         200,
         "Polttoaine: säiliö 350 litraa. AdBlue: ISO 22241, säiliö 40 litraa.",
         {"AdBlue"}},
        // Every typed word, wherever it stands in the line, also inside a compound.
        {"Vaihda öljy ja öljynsuodatin",
         "suodatin oljy",
         90,
         "Vaihda öljy ja öljynsuodatin",
         {"öljy", "öljy", "suodatin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> words = SearchWords(c.typed);
        TextHit hit;
        hit.text = c.text;
        // The hit is placed as a search would report it, found in the folded text and taken back
        // to the original. In "Vaihda öljy ja öljynsuodatin" the word suodatin is at 20 when
        // folded but at byte 22 in the text, because each ö before it takes two bytes.
        FoldedText folded = FoldWithOrigins(c.text);
        std::size_t at = folded.text.find(words.front());
        ASSERT_NE(at, std::string::npos);
        hit.at = folded.origin[at];
        hit.length = c.typed.size();
        SearchLine line = SearchContextLine(hit, words, c.width);
        EXPECT_EQ(line.text, c.line);
        EXPECT_EQ(MarkedPieces(line), c.marked);
    }
    // A hit only in the title shows the page's first line.
    SearchLine first = SearchFirstLine(
        "Tarkasta ketju päivittäin.\nKiristä tarvittaessa ja voitele laippa, jotta se kestää "
        "pidempään kovassakin käytössä metsässä.",
        SearchWords("ketju"), 60);
    // rfind from position 0 tests the beginning of the line. The line break after the full stop
    // has to become a plain blank.
    EXPECT_EQ(first.text.rfind("Tarkasta ketju päivittäin. Kiristä", 0), 0u) << first.text;
    EXPECT_TRUE(first.text.ends_with("…"));
    // The limit is above the asked width of 60 because size() counts bytes, and "…" takes three
    // and ä two.
    EXPECT_LE(first.text.size(), 70u);
    EXPECT_EQ(MarkedPieces(first), std::vector<std::string>{"ketju"});
}

}  // namespace
}  // namespace vireon
