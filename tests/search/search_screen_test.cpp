// Search and resumed reading as a user meets them on the guide's screens: results in the frame
// of the key, a hit opening its page at its row, and the start page offering to continue where
// the user left off, also after the app was restarted.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "core/static_variables.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_engine.h"
#include "platform/ui/widgets.h"
#include "support/app_harness.h"
#include "viewer/guide_search.h"
#include "viewer/guide_search_panel.h"
#include "viewer/page_manager.h"

namespace vireon {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

class SearchScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        guide_ = app_.storageRoot() + "offline/T1/";
        Write(
            guide_ + "pages/fi/info.text",
            R"({"name": "Testikone", "icon": "", "button1_name": "Pikaopas", "button1_link": "long"})");
        // A long page whose 26th row holds the word, far below the first screen.
        std::string rows;
        for (int i = 0; i < 60; ++i) {
            std::string text =
                i == 25 ? "Automaattinen ketjunkiristin" : "Rivi " + std::to_string(i);
            rows += std::string(i ? "," : "") +
                    R"({"components": [{"component_type": "text", "content": ")" + text + "\"}]}";
        }
        Write(guide_ + "pages/fi/long.text", R"({"title": "Pitkä sivu", "rows": [)" + rows + "]}");
        Write(
            guide_ + "pages/fi/other.text",
            R"({"title": "Muu", "rows": [{"components": [{"component_type": "text", "content": "Öljy"}]}]})");
        OpenGuide();
    }

    void OpenGuide() {
        using SV = StaticVariables;
        SV::storagePath = app_.storageRoot();
        SV::currentPath = guide_;
        SV::currentMode = "offline";
        SV::currentLanguage = "fi";
        app_.Load("GuideStartPage");
        app_.Frames(2);
    }

    GuideSearchPanel& Panel() { return *app_.Get("GuideSearchPanel").Get<GuideSearchPanel>(); }
    void Type(const std::string& text) { app_.Get("searchInput").Get<InputField>()->SetText(text); }
    std::string TextOf(const std::string& name) {
        Element& e = app_.Get(name);
        return e.Get<Text>() ? e.Get<Text>()->text : e.GetInChildren<Text>()->text;
    }
    std::vector<std::string> MarkedIn(Element& e) {
        Text* text = e.Get<Text>() ? e.Get<Text>() : e.GetInChildren<Text>();
        std::vector<std::string> pieces;
        for (const TextMark& mark : text->marks)
            pieces.push_back(text->text.substr(mark.start, mark.length));
        return pieces;
    }
    std::vector<std::string> MarkedIn(const std::string& name) { return MarkedIn(app_.Get(name)); }
    bool OpensPage() {
        return app_.RunUntil([&] { return app_.loop().CurrentScreenName() == "PageTemplate"; }, 10);
    }

    testing::AppHarness app_;
    std::string guide_;
};

TEST_F(SearchScreenTest, ResultsShowInTheFrameOfTheKeyAndAHitOpensItsPageAtItsRow) {
    // Until the index is ready the field says so.
    Type("kiristin");
    app_.Frames(1);
    if (!Panel().ready()) {
        EXPECT_EQ(TextOf("searchStatus"), "Hakua valmistellaan…");
    }
    ASSERT_TRUE(app_.RunUntil([&] { return Panel().ready(); }, 10));
    app_.Frames(1);
    ASSERT_TRUE(app_.Get("SearchResult#0").ActiveInHierarchy());
    EXPECT_EQ(TextOf("SearchResultTitle"), "Pitkä sivu");
    // The hit is marked, drawn bold on a band, not put between signs.
    EXPECT_EQ(TextOf("SearchResultContext"), "Automaattinen ketjunkiristin");
    EXPECT_EQ(MarkedIn("SearchResultContext"), std::vector<std::string>{"kiristin"});

    // Every key is answered in its own frame.
    Type("oljy");
    app_.Frames(1);
    EXPECT_EQ(TextOf("SearchResultTitle"), "Muu");
    EXPECT_FALSE(app_.Find("SearchResult#1") && app_.Find("SearchResult#1")->ActiveInHierarchy());
    Type("oljy kiristin");
    app_.Frames(1);
    EXPECT_FALSE(app_.Get("SearchResult#0").ActiveInHierarchy());
    EXPECT_EQ(TextOf("searchStatus"), "Ei osumia.");
    Type("");
    app_.Frames(1);
    EXPECT_FALSE(app_.Get("searchResults").ActiveInHierarchy());

    Type("ketjunkiristin");
    app_.Frames(1);
    app_.Tap("SearchResult#0");
    ASSERT_TRUE(OpensPage());
    app_.RunFor(1.0);
    // The row of the hit stands at the top of the page's view.
    auto* manager = app_.Get("Main Camera").Get<PageManager>();
    ASSERT_NE(manager->scrollView, nullptr);
    EXPECT_GT(manager->ScrollPosition(), 0);
    Element* row = nullptr;
    for (const auto& child : manager->contentParent->children()) {
        Text* text = child->GetInChildren<Text>();
        if (text && text->text == "Automaattinen ketjunkiristin") {
            row = child.get();
        }
    }
    ASSERT_NE(row, nullptr);
    EXPECT_NEAR(row->WorldRect().y - manager->scrollView->element().WorldRect().y, 0, 1);
    // The start page went on the history, as a section button's link does.
    ASSERT_FALSE(StaticVariables::pageHistory.empty());
    EXPECT_EQ(StaticVariables::pageHistory.top(), "StartPage");
}

TEST_F(SearchScreenTest, AHitOnlyInTheTitleShowsTheTitleMarkedAndThePagesFirstLine) {
    Write(
        guide_ + "pages/fi/saw.text",
        R"({"title": "Sahan teräketju", "rows": [{"components": [{"component_type": "text", "content": "Tarkista laipan kunto joka aamu.\nVoitele."}]}]})");
    fs::remove_all(SearchIndexPath(app_.storageRoot(), guide_));
    OpenGuide();
    ASSERT_TRUE(app_.RunUntil([&] { return Panel().ready(); }, 10));
    Type("teräketju");
    app_.Frames(1);
    ASSERT_TRUE(app_.Get("SearchResult#0").ActiveInHierarchy());
    EXPECT_EQ(TextOf("SearchResultTitle"), "Sahan teräketju");
    EXPECT_EQ(MarkedIn("SearchResultTitle"), std::vector<std::string>{"teräketju"});
    EXPECT_EQ(TextOf("SearchResultContext"), "Tarkista laipan kunto joka aamu. Voitele.")
        << "not an empty card";
}

TEST_F(SearchScreenTest, TheOpenedPageMarksTheHitsAndTheBandGoesFromHitToHit) {
    // Three rows of the long page hold "ketju": rows 10, 25 and 40.
    std::string rows;
    for (int i = 0; i < 60; ++i) {
        std::string text = i == 10 || i == 40 ? "Ketju ja laippa" : "Rivi " + std::to_string(i);
        if (i == 25)
            text = "Automaattinen ketjunkiristin";
        rows += std::string(i ? "," : "") +
                R"({"components": [{"component_type": "text", "content": ")" + text + "\"}]}";
    }
    Write(guide_ + "pages/fi/long.text",
          R"({"title": "Ketjut ja laipat", "rows": [)" + rows + "]}");
    fs::remove_all(SearchIndexPath(app_.storageRoot(), guide_));
    OpenGuide();
    ASSERT_TRUE(app_.RunUntil([&] { return Panel().ready(); }, 10));
    Type("ketju");
    app_.Frames(1);
    app_.Tap("SearchResult#0");
    ASSERT_TRUE(OpensPage());
    app_.RunFor(1.0);
    auto* manager = app_.Get("Main Camera").Get<PageManager>();
    EXPECT_EQ(manager->hitRows(), (std::vector<int>{10, 25, 40}));
    // The page shows what was typed, its results closed, the hits marked where they stand.
    EXPECT_EQ(app_.Get("searchInput").Get<InputField>()->text(), "ketju");
    EXPECT_FALSE(app_.Get("searchResults").ActiveInHierarchy());
    EXPECT_EQ(MarkedIn("headerTitle"), std::vector<std::string>{"KETJU"});
    auto rowAt = [&](std::size_t i) -> Element& { return *manager->contentParent->Child(i); };
    EXPECT_EQ(MarkedIn(rowAt(10)), std::vector<std::string>{"Ketju"});
    EXPECT_EQ(MarkedIn(rowAt(25)), std::vector<std::string>{"ketju"});
    EXPECT_TRUE(MarkedIn(rowAt(11)).empty());
    // The first hit was the title: the page opened at its top, no row counted yet. The band
    // counts and steps through the rows with a hit, round.
    auto atTop = [&](std::size_t i) {
        return std::abs(rowAt(i).WorldRect().y - manager->scrollView->element().WorldRect().y) < 1;
    };
    EXPECT_EQ(manager->ScrollPosition(), 0.f);
    EXPECT_EQ(TextOf("hitCountText"), "– / 3");
    app_.Tap("NextHitClicked");
    EXPECT_EQ(TextOf("hitCountText"), "1 / 3");
    EXPECT_TRUE(atTop(10));
    app_.Tap("NextHitClicked");
    EXPECT_EQ(TextOf("hitCountText"), "2 / 3");
    EXPECT_TRUE(atTop(25));
    app_.Tap("NextHitClicked");
    app_.Tap("NextHitClicked");
    EXPECT_EQ(TextOf("hitCountText"), "1 / 3");
    EXPECT_TRUE(atTop(10));
    app_.Tap("PreviousHitClicked");
    EXPECT_EQ(TextOf("hitCountText"), "3 / 3");
    EXPECT_TRUE(atTop(40));
    // Scrolled by the user, the page still goes to the next hit.
    manager->scrollView->OnWheel(2);
    app_.Frames(1);
    app_.Tap("NextHitClicked");
    EXPECT_EQ(TextOf("hitCountText"), "1 / 3");
    EXPECT_TRUE(atTop(10));
    // The clear button empties the field and takes the marks and the way away.
    app_.Tap("ClearSearchClicked");
    EXPECT_EQ(app_.Get("searchInput").Get<InputField>()->text(), "");
    EXPECT_TRUE(MarkedIn(rowAt(10)).empty());
    EXPECT_TRUE(MarkedIn("headerTitle").empty());
    EXPECT_FALSE(app_.Get("hitNavigation").ActiveInHierarchy());
    EXPECT_FALSE(app_.Get("searchClear").ActiveInHierarchy());
    // Another page opened later marks nothing.
    EXPECT_FALSE(StaticVariables::pageSearch.has_value());
}

// On the page opened from a result the field makes room for the way from hit to hit: the query,
// now wider than the field's room, shows its end (where the cursor is) at the room's end, and
// the room ends before the clear button. So from the first frame of the page.
TEST_F(SearchScreenTest, TheNarrowedFieldOnTheHitPageShowsTheQuerysEndBeforeTheClearButton) {
    ASSERT_TRUE(app_.RunUntil([&] { return Panel().ready(); }, 10));
    const std::string query = "automaattinen ketjunkiristin";
    Type(query);
    app_.Frames(1);
    // How wide the query is drawn in the field, in pixels.
    auto shownWidth = [&](const InputField& field) {
        TextStyle style = field.textComponent->Style();
        style.fontSize = std::round(style.fontSize * field.textComponent->element().WorldScale());
        return TextEngine::Current().LineWidth(query, style);
    };
    auto& field = *app_.Get("searchInput").Get<InputField>();
    ASSERT_LE(shownWidth(field), field.textArea->WorldRect().w) << "the query fits the field";
    EXPECT_EQ(field.textComponent->element().WorldRect().x, field.textArea->WorldRect().x);

    app_.Tap("SearchResult#0");
    ASSERT_TRUE(OpensPage());
    ASSERT_TRUE(app_.Get("hitNavigation").ActiveInHierarchy());
    auto& pageField = *app_.Get("searchInput").Get<InputField>();
    const Rect& pageRoom = pageField.textArea->WorldRect();
    const Rect& pageLabel = pageField.textComponent->element().WorldRect();
    ASSERT_EQ(pageField.text(), query);
    ASSERT_GT(shownWidth(pageField), pageRoom.w) << "the narrowed field is too short for it";
    EXPECT_NEAR(pageLabel.x + shownWidth(pageField), pageRoom.x + pageRoom.w, 0.5f);
    EXPECT_LE(pageRoom.x + pageRoom.w, app_.Get("searchClear").WorldRect().x);
}

TEST_F(SearchScreenTest, TheClearButtonShowsWithTextAndEmptiesTheField) {
    EXPECT_FALSE(app_.Get("searchClear").ActiveInHierarchy());
    Type("ketju");
    app_.Frames(1);
    ASSERT_TRUE(app_.Get("searchClear").ActiveInHierarchy());
    app_.Tap("ClearSearchClicked");
    app_.Frames(1);
    EXPECT_EQ(app_.Get("searchInput").Get<InputField>()->text(), "");
    EXPECT_FALSE(app_.Get("searchResults").ActiveInHierarchy());
    EXPECT_FALSE(app_.Get("searchClear").ActiveInHierarchy());
    EXPECT_FALSE(app_.Find("hitNavigation")->ActiveInHierarchy()) << "no page to go through";
}

TEST_F(SearchScreenTest, TheBackKeyClosesTheResultsFirstAndTheFieldKeepsItsText) {
    ASSERT_TRUE(app_.RunUntil([&] { return Panel().ready(); }, 10));
    auto& field = *app_.Get("searchInput").Get<InputField>();
    app_.Tap("searchInput");
    Type("kiristin");
    app_.Frames(1);
    ASSERT_TRUE(app_.Get("searchResults").ActiveInHierarchy());
    app_.PressKey(Key::Back);
    app_.Frames(1);
    EXPECT_FALSE(app_.Get("searchResults").ActiveInHierarchy());
    EXPECT_EQ(field.text(), "kiristin");
    EXPECT_FALSE(field.focused());
    EXPECT_EQ(app_.loop().CurrentScreenName(), "GuideStartPage") << "the screen stayed";
    // A press on the field shows them again; so does a change of the text.
    app_.Tap("searchInput");
    EXPECT_TRUE(app_.Get("searchResults").ActiveInHierarchy());
    app_.PressKey(Key::Back);
    Type("kiristi");
    app_.Frames(1);
    EXPECT_TRUE(app_.Get("searchResults").ActiveInHierarchy());
    // With the results closed, the next back key is the screen's own.
    app_.PressKey(Key::Back);
    StaticVariables::pageHistory.push("Login");
    app_.PressKey(Key::Back);
    app_.Frames(1);
    EXPECT_TRUE(app_.RunUntil([&] { return app_.loop().CurrentScreenName() == "LoginPage"; }, 5));
}

TEST_F(SearchScreenTest, ASearchThatFailsOnItsIndexHasItBuiltAgainAndIsAnswered) {
    ASSERT_TRUE(app_.RunUntil([&] { return Panel().ready(); }, 10));
    // The index is damaged while the screen has it open, where no check looked.
    const std::string index = SearchIndexPath(app_.storageRoot(), guide_).string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(index.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE words_data", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    Type("kiristin");
    app_.Frames(1);
    EXPECT_FALSE(Panel().ready());
    EXPECT_EQ(TextOf("searchStatus"), "Hakua valmistellaan…");
    ASSERT_TRUE(app_.RunUntil([&] { return Panel().ready(); }, 10));
    app_.Frames(1);
    ASSERT_TRUE(app_.Get("SearchResult#0").ActiveInHierarchy());
    EXPECT_EQ(TextOf("SearchResultTitle"), "Pitkä sivu");
    EXPECT_FALSE(app_.Get("searchStatus").ActiveInHierarchy());

    // Failing again on the new index, the field says search is not available, and stays so.
    ASSERT_EQ(sqlite3_open(index.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE words_data", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    Type("oljy");
    app_.Frames(1);
    EXPECT_EQ(TextOf("searchStatus"), "Haku ei ole käytettävissä.");
    app_.RunFor(1.0);
    EXPECT_EQ(TextOf("searchStatus"), "Haku ei ole käytettävissä.");
}

TEST_F(SearchScreenTest, TheStartPageOffersToContinueWhereTheUserLeftOffAfterARestart) {
    EXPECT_FALSE(app_.Get("ContinueReading").activeSelf()) << "nothing read yet";
    app_.Tap("FastGuideButtonOnClick");
    ASSERT_TRUE(OpensPage());
    app_.RunFor(0.5);
    auto* manager = app_.Get("Main Camera").Get<PageManager>();
    manager->scrollView->SetOffset(600);
    app_.RunFor(1.0);

    app_.Restart();
    OpenGuide();
    ASSERT_TRUE(app_.Get("ContinueReading").activeSelf());
    EXPECT_EQ(TextOf("continueReadingText"), "Jatka siitä, mihin jäit (Pitkä sivu)");
    app_.Tap("ContinueReading");
    ASSERT_TRUE(OpensPage());
    app_.RunFor(1.0);
    manager = app_.Get("Main Camera").Get<PageManager>();
    EXPECT_FLOAT_EQ(manager->ScrollPosition(), 600);
}

TEST_F(SearchScreenTest, APageThatIsGoneIsNotOffered) {
    app_.Tap("FastGuideButtonOnClick");
    ASSERT_TRUE(OpensPage());
    app_.RunFor(1.0);
    fs::remove(guide_ + "pages/fi/long.text");
    OpenGuide();
    EXPECT_FALSE(app_.Get("ContinueReading").activeSelf());
}

}  // namespace
}  // namespace vireon
