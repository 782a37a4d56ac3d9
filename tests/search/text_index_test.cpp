/*
 * Builds small SQLite text indexes in a temporary directory and checks what they answer, what they
 * refuse to be built from and how they report damage. The fixture writes a list of text parts in
 * three languages to a file and opens it. Tests fold typed text with SearchWords, as a caller
 * must, and pass the words to the open index. The damage tests work on the file instead: they copy
 * a sound index, spoil the copy with SQL or raw bytes, open it again and expect an error. Tests
 * that replace the fixture's own file close its index first.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "platform/storage/text_index.h"
#include "platform/text/search_folding.h"

namespace vireon {
namespace {

namespace fs = std::filesystem;

// Gives each test a newly written index of its own, so a test may damage or close it without
// touching the next one.
class TextIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time in separate
        // processes out of each other's directory.
        dir_ = fs::temp_directory_path() /
               ("vireon-text-index-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left. The directory is gone
        // after this, so TextIndex::Write has to create it for the assertion below to hold.
        fs::remove_all(dir_);
        // The order counts. Parts of one document stand together, because a later test groups
        // neighbours into documents, and the order of the documents is the one that Documents()
        // and the tie in the limit test expect.
        parts_ = {
            {"fi", "chain", TextIndex::kTitlePart, "Ketjun kiristys"},
            {"fi", "chain", 0, "Tarkista ketjunkiristin päivittäin."},
            {"fi", "chain", 1, "Vaihda ketju, kun se on kulunut."},
            {"fi", "oil", TextIndex::kTitlePart, "Hydrauliöljy"},
            {"fi", "oil", 0, "Öljy vaihdetaan 500 tunnin välein. Tarkista myös ketju."},
            {"fi", "safety", TextIndex::kTitlePart, "Turvallisuus"},
            {"fi", "safety", 0, "Pysy kaukana sahasta. Käytä kuulosuojaimia."},
            {"sv", "chain", TextIndex::kTitlePart, "Kedjespänning"},
            {"sv", "chain", 0, "Kontrollera kedjesträckaren dagligen. Säkerhet först."},
            {"en", "chain", TextIndex::kTitlePart, "Chain tension"},
            {"en", "chain", 0, "Check the chain tensioner daily."},
            // The word in two rows of the earlier document, in the title of the later one.
            {"fi", "filters", 0, "Vaihda suodatin."},
            {"fi", "filters", 1, "Puhdista suodatin viikoittain."},
            {"fi", "filter", TextIndex::kTitlePart, "Suodatin"},
        };
        ASSERT_TRUE(TextIndex::Write(dir_ / "index.sqlite", "stamp-1", parts_));
        auto opened = TextIndex::Open(dir_ / "index.sqlite");
        ASSERT_TRUE(opened) << opened.error();
        index_ = std::move(opened).value();
    }
    void TearDown() override {
        // The index is closed before its file is removed. Tests that have already reset it lose
        // nothing, as resetting an empty pointer does nothing.
        index_.reset();
        fs::remove_all(dir_);
    }

    // Returns the names of the documents found, best first. The limit of 20 is above the number of
    // documents in the fixture, so it cuts nothing off. A failed search is recorded as a test
    // failure here and gives an empty list, so a case that expects no documents cannot pass
    // because of an error.
    std::vector<std::string> Documents(const char* language, const char* typed) {
        auto hits = index_->Search(language, SearchWords(typed), 20);
        EXPECT_TRUE(hits) << hits.error();
        std::vector<std::string> out;
        for (const TextHit& hit : hits.value_or(std::vector<TextHit>{})) {
            out.push_back(hit.document);
        }
        return out;
    }

    fs::path dir_;
    // Kept after the index is written, so that the same parts can be written again document by
    // document and the two indexes compared.
    std::vector<TextPart> parts_;
    std::unique_ptr<TextIndex> index_;
};

TEST_F(TextIndexTest, FindsDocumentsInWhichEveryWordOccursBestFirst) {
    struct Case {
        const char* language;
        const char* typed;
        std::vector<std::string> documents;
    };
    // The hostile cases are harmless once split: the quotes are signs to SearchWords, so the
    // second one becomes the words "ketju", "or" and "x". Two documents hold the first word but
    // none holds all three, hence the empty result.
    const Case cases[] = {
        // The title counts most: "chain" has the word in its title, "oil" only in a row.
        {"fi", "ketju", {"chain", "oil"}},
        {"fi", "KETJU", {"chain", "oil"}},
        // Only the title's weight puts the later document first: two rows count less.
        {"fi", "suodatin", {"filter", "filters"}},
        {"fi", "kiristin", {"chain"}},  // inside a compound
        {"fi", "oljy", {"oil"}},        // without the marks
        {"fi", "tarkista ketju", {"chain", "oil"}},
        {"fi", "ketju sahasta", {}},  // every word must occur
        {"fi", "oljy 500", {"oil"}},
        {"fi", "ketju on", {"chain"}},  // a short word narrows what the long one found
        {"fi", "on", {}},               // and finds nothing alone
        {"sv", "sakerhet", {"chain"}},
        {"sv", "ketju", {}},  // one language at a time
        {"en", "tension", {"chain"}},
        {"de", "chain", {}},
        // Typed text never becomes part of the query.
        {"fi", "\" OR 1=1 --", {}},
        {"fi", "ketju\" OR \"x", {}},
        {"fi", "'; DROP TABLE parts; --", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Documents(c.language, c.typed), c.documents) << c.language << ": " << c.typed;
    }
    // A dropped table would not show in the hostile case itself, whose result is empty either way,
    // so a search that must find something follows.
    EXPECT_EQ(Documents("fi", "ketju"), (std::vector<std::string>{"chain", "oil"}))
        << "the index still answers after the hostile queries";
}

TEST_F(TextIndexTest, AHitNamesItsFirstPartInReadingOrderAndWhereTheWordStands) {
    auto hits = index_->Search("fi", SearchWords("kiristin"), 20);
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->size(), 1u);
    // Refers into the current result, so it must not be used after hits is assigned again below.
    const TextHit& hit = hits->front();
    EXPECT_EQ(hit.part, 0);
    EXPECT_EQ(hit.text.substr(hit.at, hit.length), "kiristin");

    // A word in the title is found there first.
    hits = index_->Search("fi", SearchWords("kiristys"), 20);
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ(hits->front().part, TextIndex::kTitlePart);

    // Marks on the page's letters: the hit covers the original bytes.
    hits = index_->Search("fi", SearchWords("oljy"), 20);
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->size(), 1u);
    // Offset and length count bytes of the original text, not of the folded one. In "Hydrauliöljy"
    // the hit starts at byte 8 and is 5 bytes long, as "ö" takes two; the 4 bytes of the folded
    // "oljy" would cut off the "y". The small "ö" also shows that the title was hit, since the row
    // starts with a capital.
    EXPECT_EQ(hits->front().text.substr(hits->front().at, hits->front().length), "öljy");
}

// The list of results shows each one's title and the line of its hit: the index gives both
// from the texts it keeps, so nothing is read from the pages' own files.
TEST_F(TextIndexTest, AHitCarriesItsTitleAndTheTextOfItsPartFromTheIndexAlone) {
    auto hits = index_->Search("fi", SearchWords("ketju"), 20);
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->size(), 2u);
    EXPECT_EQ((*hits)[0].title, "Ketjun kiristys");
    EXPECT_EQ((*hits)[0].part, TextIndex::kTitlePart);
    EXPECT_EQ((*hits)[1].document, "oil");
    EXPECT_EQ((*hits)[1].title, "Hydrauliöljy");
    EXPECT_EQ((*hits)[1].part, 0);
    EXPECT_EQ((*hits)[1].text, "Öljy vaihdetaan 500 tunnin välein. Tarkista myös ketju.");
    EXPECT_EQ((*hits)[1].text.substr((*hits)[1].at, (*hits)[1].length), "ketju");

    // A document's parts come back as written, in reading order; an unknown one has none.
    auto parts = index_->PartsOf("fi", "chain");
    ASSERT_TRUE(parts) << parts.error();
    EXPECT_EQ(*parts, (TextIndex::Parts{{TextIndex::kTitlePart, "Ketjun kiristys"},
                                        {0, "Tarkista ketjunkiristin päivittäin."},
                                        {1, "Vaihda ketju, kun se on kulunut."}}));
    // "oil" exists only in Finnish. The fallback is deliberately not empty: an error would yield
    // it and fail the comparison, so only a successful, empty answer passes.
    EXPECT_EQ(index_->PartsOf("sv", "oil").value_or(TextIndex::Parts{{0, "x"}}),
              TextIndex::Parts{});
}

// Only the best are returned, in order, whatever the limit cuts off.
TEST_F(TextIndexTest, TheLimitKeepsTheBestInTheirOrder) {
    EXPECT_EQ(index_->Search("fi", SearchWords("ketju"), 1).value_or(std::vector<TextHit>{}).size(),
              1u);
    struct Case {
        const char* typed;
        std::size_t limit;
        std::vector<std::string> documents;
    };
    // "filter" was written after "filters", so a limit applied before the ranking would return the
    // wrong one of the two. For "vaihda" both documents have one row with the word; "vaihdetaan"
    // in "oil" does not contain it.
    const Case cases[] = {
        {"ketju", 1, {"chain"}},
        {"suodatin", 1, {"filter"}},
        {"vaihda", 1, {"chain"}},  // "chain" and "filters" tie; the earlier document first
        {"vaihda", 2, {"chain", "filters"}},
    };
    for (const Case& c : cases) {
        auto hits = index_->Search("fi", SearchWords(c.typed), c.limit);
        ASSERT_TRUE(hits) << hits.error();
        std::vector<std::string> documents;
        for (const TextHit& hit : *hits) {
            documents.push_back(hit.document);
        }
        EXPECT_EQ(documents, c.documents) << c.typed << " limit " << c.limit;
    }
}

TEST_F(TextIndexTest, TheStampSaysWhatTheIndexWasBuiltFromAndAMissingIndexIsAnError) {
    EXPECT_EQ(TextIndex::StampOf(dir_ / "index.sqlite").value_or(""), "stamp-1");
    EXPECT_FALSE(TextIndex::StampOf(dir_ / "missing.sqlite"));
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next line opens it.
    std::ofstream(dir_ / "damaged.sqlite") << "not a database";
    EXPECT_FALSE(TextIndex::Open(dir_ / "damaged.sqlite"));
    // A build leaves no temporary file behind.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        files += entry.path().filename().string().find(".tmp-") == std::string::npos ? 0 : 1;
    }
    EXPECT_EQ(files, 0u);
}

// Changes an index file behind the back of TextIndex, through a connection of its own that is
// closed again before the caller reopens the file. A failed assertion leaves only this function;
// the calling test goes on.
void RunSql(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

TEST_F(TextIndexTest, CheckFindsTablesThatAreGoneOrUnreadable) {
    EXPECT_TRUE(index_->Check()) << index_->Check().error();
    // Closed before the file is copied and then overwritten, so no open connection sees its file
    // change underneath it.
    index_.reset();
    const fs::path file = dir_ / "index.sqlite";
    const fs::path sound = dir_ / "sound.sqlite";
    fs::copy_file(file, sound);
    const char* damages[] = {
        "DROP TABLE meta",
        "DROP TABLE languages",
        "DROP TABLE documents",
        "DROP TABLE vocabulary",
        "DROP TABLE texts",
        "DROP TABLE words_data",
        "DROP TABLE vocabulary_grams_idx",
        // The structures of the word indexes gone, or of a version they cannot read.
        "DELETE FROM words_data WHERE id = 10",
        "DELETE FROM vocabulary_grams_data WHERE id = 10",
        "UPDATE words_config SET v = 99 WHERE k = 'version'",
    };
    for (const char* damage : damages) {
        SCOPED_TRACE(damage);
        // Each damage starts from the sound copy, so the damages do not add up. Without the
        // overwrite option the copy would fail, as the file already exists.
        fs::copy_file(sound, file, fs::copy_options::overwrite_existing);
        RunSql(file, damage);
        auto opened = TextIndex::Open(file);
        // Either step may notice the damage: a refused open is as good as an open whose check
        // fails. Only an index that opens and passes its check is wrong.
        if (opened) {
            EXPECT_FALSE((*opened)->Check());
        }
    }
}

// A result whose kept texts do not read back is an error of the search (the owner then builds
// the index again), never a result with a wrong or cut text.
TEST_F(TextIndexTest, DamagedTextsOfAResultFailTheSearch) {
    index_.reset();
    const fs::path file = dir_ / "index.sqlite";
    const fs::path sound = dir_ / "sound.sqlite";
    fs::copy_file(file, sound);
    // Row 1 belongs to the Finnish "chain", the only document that "kiristin" finds, so that
    // search has to read the damaged row.
    const char* damages[] = {
        "UPDATE texts SET parts = x'789c0b' WHERE id = 1",  // cut deflate stream
        "UPDATE texts SET size = size + 1 WHERE id = 1",    // wrong length
        "UPDATE texts SET size = -5 WHERE id = 1",          // impossible length
        "UPDATE texts SET size = 4, parts = x'789c63606060000000040001' WHERE id = 1",
    };
    for (const char* damage : damages) {
        SCOPED_TRACE(damage);
        fs::copy_file(sound, file, fs::copy_options::overwrite_existing);
        RunSql(file, damage);
        auto opened = TextIndex::Open(file);
        // Unlike in the check test, the open must succeed here: the damage lies in a document's
        // texts and has to be noticed by the search that reads them.
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_FALSE((*opened)->Search("fi", SearchWords("kiristin"), 20));
        // Another document's results still read.
        auto others = (*opened)->Search("fi", SearchWords("hydrauli"), 20);
        ASSERT_TRUE(others) << others.error();
        ASSERT_EQ(others->size(), 1u);
        EXPECT_EQ(others->front().title, "Hydrauliöljy");
    }
}

TEST_F(TextIndexTest, CheckFindsAPageOfTheFileDamagedWhereverItIs) {
    // An index of many pages, each page in turn overwritten with random bytes.
    std::vector<TextPart> many;
    // Makes 300 documents of five parts. For d = 20 and p = -1 the text is "sana139 teksti20 osa0
    // ketju7". The "sana" number differs in every part, as p spans five values and d moves it by
    // seven, while the "ketju" number repeats every 13 documents, so the index holds both rare and
    // frequent words.
    for (int d = 0; d < 300; ++d) {
        for (int p = -1; p < 4; ++p) {
            many.push_back({"fi", "page" + std::to_string(d), p,
                            "sana" + std::to_string(d * 7 + p) + " teksti" + std::to_string(d) +
                                " osa" + std::to_string(p + 1) + " ketju" +
                                std::to_string(d % 13)});
        }
    }
    index_.reset();
    const fs::path sound = dir_ / "sound.sqlite";
    ASSERT_TRUE(TextIndex::Write(sound, "many", many));
    const std::uintmax_t size = fs::file_size(sound);
    // Has to match the page size of the file, or the writes below would straddle two pages instead
    // of replacing one.
    constexpr std::uintmax_t kPage = 4096;
    // Guards the loop below: with a tiny file it would run over few pages or none and prove
    // little.
    ASSERT_GT(size / kPage, 10u);
    // The fixed seed gives the same bytes in every run, so a failure at some page can be repeated.
    std::mt19937 random(5);
    const fs::path file = dir_ / "damaged.sqlite";
    // The first page holds the file's header and its table of tables: damage there fails the
    // open itself.
    for (std::uintmax_t page = 1; page < size / kPage; ++page) {
        SCOPED_TRACE(page);
        fs::copy_file(sound, file, fs::copy_options::overwrite_existing);
        {
            // Opened for reading as well as writing, because output alone would empty the file.
            // The enclosing block closes the stream, so the bytes are written out before the index
            // is opened.
            std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
            // Page 3, for example, starts at byte 12288; pages are counted from 0 here.
            io.seekp(static_cast<std::streamoff>(page * kPage));
            for (std::uintmax_t i = 0; i < kPage; ++i) {
                io.put(static_cast<char>(random()));
            }
        }
        auto opened = TextIndex::Open(file);
        if (opened) {
            EXPECT_FALSE((*opened)->Check());
        }
    }
}

TEST_F(TextIndexTest, ItsDocumentsAndWhatTheirPartsHoldCanBeComparedWithTheirSource) {
    auto documents = index_->Documents();
    ASSERT_TRUE(documents) << documents.error();
    // Each document appears once however many parts it has, in the order written.
    EXPECT_EQ(*documents, (std::vector<std::pair<std::string, std::string>>{
                              {"fi", "chain"},
                              {"fi", "oil"},
                              {"fi", "safety"},
                              {"fi", "filters"},
                              {"fi", "filter"},
                              {"sv", "chain"},
                              {"en", "chain"},
                          }));
    // PartHolds compares whole words, where Search also finds a word inside a compound: "ketju" is
    // found in "ketjunkiristin" by a search but is not held by that row. An unknown language,
    // document or part is a plain "no" and not an error, which the assertion in the loop requires.
    struct Case {
        const char* language;
        const char* document;
        int part;
        const char* text;
        bool holds;
    } cases[] = {
        {"fi", "chain", TextIndex::kTitlePart, "Ketjun kiristys", true},
        {"fi", "chain", 0, "tarkista ketjunkiristin", true},
        {"fi", "chain", 0, "tarkista ketju", false},  // whole words only
        {"fi", "chain", 1, "tarkista", false},
        {"fi", "oil", TextIndex::kTitlePart, "Ketjun kiristys", false},
        {"sv", "chain", TextIndex::kTitlePart, "Kedjespänning", true},
        {"en", "chain", TextIndex::kTitlePart, "Kedjespänning", false},
        {"fi", "missing", TextIndex::kTitlePart, "Ketjun", false},
        {"de", "chain", TextIndex::kTitlePart, "Ketjun", false},
        {"fi", "chain", 5000, "Ketjun", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + "/" + c.document + " " + c.text);
        auto holds = index_->PartHolds(c.language, c.document, c.part, SearchWords(c.text));
        ASSERT_TRUE(holds) << holds.error();
        EXPECT_EQ(*holds, c.holds);
    }
}

// Documents handed to TextIndex::WriteDocuments one at a time, from a list of documents' parts.
TextIndex::NextDocument FromList(std::vector<std::vector<TextPart>> documents) {
    // List and position are shared, so copies of the returned function continue from the same
    // place. A position captured by value would start again in each copy.
    auto list = std::make_shared<std::vector<std::vector<TextPart>>>(std::move(documents));
    auto at = std::make_shared<std::size_t>(0);
    return [list, at](std::vector<TextPart>& parts) {
        if (*at == list->size()) {
            return false;
        }
        // Replaces whatever the caller's vector held, so no part of the document before is carried
        // over.
        parts = (*list)[(*at)++];
        return true;
    };
}

TEST_F(TextIndexTest, DocumentsWrittenOneAtATimeGiveTheSameIndex) {
    // The fixture's documents, each language's together, as a guide's pages come.
    std::vector<std::vector<TextPart>> documents;
    for (const char* language : {"fi", "sv", "en"}) {
        for (const TextPart& part : parts_) {
            if (part.language != language) {
                continue;
            }
            // A new document starts where the language or the name changes. This works because a
            // document's parts are neighbours in the list. The test for an empty list must come
            // first, and front() is valid because each entry gets its first part as soon as it is
            // added.
            if (documents.empty() || documents.back().front().language != part.language ||
                documents.back().front().document != part.document) {
                documents.emplace_back();
            }
            documents.back().push_back(part);
        }
    }
    // Put in between "oil" and "safety", and only after the grouping, which reads the first part
    // of the last document and could not do so on an empty one. The index must pass over it: the
    // list of documents below has to stay the same.
    documents.insert(documents.begin() + 2, std::vector<TextPart>{});  // a page without text
    const fs::path file = dir_ / "streamed.sqlite";
    ASSERT_TRUE(TextIndex::WriteDocuments(file, "stamp-1", FromList(documents)));
    auto streamed = TextIndex::Open(file);
    ASSERT_TRUE(streamed) << streamed.error();
    EXPECT_EQ((*streamed)->Documents().value(), index_->Documents().value());
    for (const auto& [language, typed] :
         std::vector<std::pair<const char*, const char*>>{{"fi", "ketju"},
                                                          {"fi", "suodatin"},
                                                          {"sv", "kedje"},
                                                          {"en", "chain t"},
                                                          {"fi", "öljy"}}) {
        auto ours = (*streamed)->Search(language, SearchWords(typed), 20);
        auto listed = index_->Search(language, SearchWords(typed), 20);
        ASSERT_TRUE(ours && listed) << typed;
        ASSERT_EQ(ours->size(), listed->size()) << typed;
        for (std::size_t i = 0; i < ours->size(); ++i) {
            EXPECT_EQ((*ours)[i].document, (*listed)[i].document) << typed;
            EXPECT_EQ((*ours)[i].text, (*listed)[i].text) << typed;
            // Compared exactly and not within a tolerance: the same documents in the same order
            // must give the very same score.
            EXPECT_EQ((*ours)[i].score, (*listed)[i].score) << typed;
        }
    }
}

TEST_F(TextIndexTest, DocumentsOneAtATimeOutOfOrderWriteNothing) {
    const TextPart fiChain{"fi", "chain", 0, "Tarkista ketju."};
    const TextPart fiOil{"fi", "oil", 0, "Vaihda öljy."};
    const TextPart svChain{"sv", "chain", 0, "Kontrollera kedjan."};
    struct Case {
        const char* what;
        std::vector<std::vector<TextPart>> documents;
    };
    // The first two cases break the rule only at their third document, after two good ones were
    // handed over, so they also show that a build stopped midway leaves no file.
    const Case cases[] = {
        {"a language that comes back after another", {{fiChain}, {svChain}, {fiOil}}},
        {"a document twice", {{fiChain}, {fiOil}, {fiChain}}},
        {"parts of two documents as one", {{fiChain, fiOil}}},
    };
    for (const Case& c : cases) {
        const fs::path file = dir_ / "refused.sqlite";
        EXPECT_FALSE(TextIndex::WriteDocuments(file, "s", FromList(c.documents))) << c.what;
        // The cases share one file name, so a file left by one would make the following ones fail
        // too.
        EXPECT_FALSE(fs::exists(file)) << c.what;
    }
}

}  // namespace
}  // namespace vireon
