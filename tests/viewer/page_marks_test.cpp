// Bookmarks, recently read pages and the header's trail: the lists as kept in the preferences
// (order, the cap, one entry a page, damaged values), the lists after the guide changed, the
// page header's toggle and trail with a press on a part, and the start page's two lists.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/app_services.h"
#include "core/preference_keys.h"
#include "platform/storage/preferences.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/template.h"
#include "platform/ui/widgets.h"
#include "viewer/page_manager.h"
#include "viewer/page_marks.h"
#include "viewer/page_trail.h"
#include "viewer/reading_position.h"
#include "viewer/start_page_manager.h"
#include "viewer_fixture.h"

namespace vireon {
namespace {

// Tests page marks from the inside out: first the list functions on plain vectors, then the
// trail's fitting on plain widths, then whole screens over a small guide package. The screen tests
// steer through static state (history, section, depth, kept places), which has to be set before a
// screen is opened, because opening a page already notes it as read and builds its trail.
// OpenStart replaces the history with Login alone. Results are read from the elements on the
// screen and from the stored preferences.
std::vector<std::string> Pages(const std::vector<PageMark>& marks) {
    std::vector<std::string> pages;
    for (const PageMark& m : marks)
        pages.push_back(m.page);
    return pages;
}

PageMark Mark(const std::string& page) {
    return {page, "Title of " + page, 1};
}

// ---- The lists themselves.

TEST(PageMarkLists, RecentPagesAreNewestFirstOncePerPageAndTheLastTen) {
    std::vector<PageMark> recent;
    // Noted in reading order, so the last one noted has to come out first.
    for (const char* page : {"a", "b", "c"})
        NoteRecentPage(recent, Mark(page));
    EXPECT_EQ(Pages(recent), (std::vector<std::string>{"c", "b", "a"}));
    // Reading a page again moves it to the front; it is listed once.
    NoteRecentPage(recent, Mark("a"));
    EXPECT_EQ(Pages(recent), (std::vector<std::string>{"a", "c", "b"}));
    // Thirteen pages: the ten read last stay, the three read first go.
    recent.clear();
    // p0, p1 and p2 are the three that fall out.
    for (int i = 0; i < 13; ++i)
        NoteRecentPage(recent, Mark("p" + std::to_string(i)));
    EXPECT_EQ(Pages(recent), (std::vector<std::string>{"p12", "p11", "p10", "p9", "p8", "p7", "p6",
                                                       "p5", "p4", "p3"}));
    // A page of the ten read again: still ten, nothing else lost.
    NoteRecentPage(recent, Mark("p3"));
    EXPECT_EQ(Pages(recent), (std::vector<std::string>{"p3", "p12", "p11", "p10", "p9", "p8", "p7",
                                                       "p6", "p5", "p4"}));
}

TEST(PageMarkLists, ToggleAddsAtTheFrontAndRemovesAgain) {
    std::vector<PageMark> bookmarks;
    // The result is the state after the call: true when the page is now bookmarked, false when the
    // call took it out.
    EXPECT_TRUE(ToggleBookmarkIn(bookmarks, Mark("a")));
    EXPECT_TRUE(ToggleBookmarkIn(bookmarks, Mark("b")));
    EXPECT_EQ(Pages(bookmarks), (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(IsBookmarked(bookmarks, "a"));
    // "a" stands last in the list here, so removal has to go by the page, not by the position.
    EXPECT_FALSE(ToggleBookmarkIn(bookmarks, Mark("a")));
    EXPECT_EQ(Pages(bookmarks), (std::vector<std::string>{"b"}));
    EXPECT_FALSE(IsBookmarked(bookmarks, "a"));
}

TEST(PageMarkLists, StoredFormReadsBackAndBadFormsAreRefused) {
    // The second mark has an empty title and section 0, the value for a section not known. Both
    // are legal and must survive the round trip.
    const std::vector<PageMark> marks = {{"daily_checks", "Daily checks", 1}, {"x", "", 0}};
    auto back = PageMarksFromJson(PageMarksToJson(marks));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, marks);

    // Text that is not JSON, JSON that is not a list, and entries without a usable page: not an
    // object, no page, an empty one, a number. Without its page an entry cannot be mended, so the
    // result is an error rather than a shorter list.
    for (const char* bad : {"", "[", "{}", "\"a\"", "[1]", R"([{"title": "no page"}])",
                            R"([{"page": ""}])", R"([{"page": 3}])"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(PageMarksFromJson(bad));
    }
    // What can be mended is: a page listed twice once, a section out of range unknown.
    auto mended = PageMarksFromJson(
        R"([{"page": "a", "section": 9}, {"page": "b", "title": 5}, {"page": "a", "section": 2}])");
    ASSERT_TRUE(mended);
    // The first entry of a repeated page wins, even though its section 9 was out of range and the
    // later one had a valid 2: "a" ends with section 0. The title 5 is not a string and becomes
    // empty.
    EXPECT_EQ(*mended, (std::vector<PageMark>{{"a", "", 0}, {"b", "", 0}}));
}

TEST(PageTrailElision, AllPartsWhenTheyFitElseTheFirstTheEllipsisAndTheLast) {
    // The widths are those of the parts alone; separators and the ellipsis come on top.
    struct Case {
        std::vector<float> widths;
        float available;
        // Indexes into widths in display order, with -1 where the ellipsis stands. After the first
        // part, places are given from the end backwards, so the pages nearest to the open one stay
        // longest.
        std::vector<int> shown;
    };
    // Separators 10 wide, the ellipsis 20.
    const Case cases[] = {
        {{100, 100, 100}, 320, {0, 1, 2}},               // 320 exactly
        {{100, 100, 100}, 319, {0, -1, 2}},              // first, "…", last: 240
        {{100, 50, 60, 70, 80}, 369, {0, -1, 3, 4}},     // 100+10+20+10+70+10+80 = 300, +70 > 369
        {{100, 50, 60, 70, 80}, 370, {0, -1, 2, 3, 4}},  // 300 + 60 + 10 = 370
        {{100, 50, 60, 70, 80}, 400, {0, 1, 2, 3, 4}},   // the whole trail: 360 + 4 x 10
        {{100, 100, 100}, 50, {0, -1, 2}},               // never fewer than first and last
        {{300, 300}, 100, {0, 1}},                       // two parts: nothing to leave out
        {{}, 100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        // The result may still be wider than the space: in the case with 50 available, first,
        // ellipsis and last need 240. Narrowing them is left to FitTrailWidths.
        EXPECT_EQ(ElideTrail(c.widths, 10, 20, c.available), c.shown);
    }
}

TEST(PageTrailElision, PartsThatStillDoNotFitAreNarrowedWidestFirst) {
    struct Case {
        std::vector<float> widths;
        // The fixed width is taken off before the parts share the rest: 350 - 50 leaves 300.
        float fixed, available;
        std::vector<float> fitted;
    };
    // The parts get one common upper width, and those below it keep their own. For 100, 300 and
    // 500 in 500 the limit is 200: 100 + 200 + 200 = 500. In the last case 150 - 200 is negative,
    // and the part gets 0, not a negative width.
    const Case cases[] = {
        {{100, 200}, 50, 350, {100, 200}},  // fits exactly
        {{100, 400}, 50, 350, {100, 200}},  // the long one takes what is left
        {{300, 400}, 50, 350, {150, 150}},  // both cut to one width
        {{100, 300, 500}, 0, 500, {100, 200, 200}}, {{100}, 200, 150, {0}},  // nothing left at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        EXPECT_EQ(FitTrailWidths(c.widths, c.fixed, c.available), c.fitted);
    }
}

// ---- Stored per guide, on a package.

class PageMarksTest : public testing::ViewerFixture {
protected:
    // A section's number is the number of its button in info.text, and the button's link is the
    // section's first page. So 1 is "Fast guide" with "fast", 2 is "Safety" with "safety", and 4
    // has a name but no link. The pages "daily", "chain" and "bar" are no section's first page.
    PageMarksTest() {
        // The key of a guide is worked out from its place under the storage root, so this has to
        // point at the root the app uses.
        StaticVariables::storagePath = app.storageRoot();
        Write("pages/en/info.text", R"({"name": "Tervak H8", "icon": "harvester_h8",
            "button1_name": "Fast guide", "button1_link": "fast",
            "button2_name": "Safety", "button2_link": "safety",
            "button3_name": "User manual", "button3_link": "manual",
            "button4_name": "Maintenance", "button4_link": ""})");
        // The first pair is spelled out because it gives the braced list its element type; the
        // entries in bare braces take it over.
        for (auto [page, title] : {std::pair{"fast", "Fast guide"},
                                   {"daily", "Daily checks"},
                                   {"chain", "Chain tension"},
                                   {"safety", "Safety"},
                                   {"bar", "Looking after the bar"}}) {
            Page(
                page,
                std::string(R"({"title": ")") + title +
                    R"(", "rows": [{"components": [{"component_type": "text", "content": "x"}]}]})");
        }
    }
    std::string Key() const { return "offline/T1"; }
    Preferences& Prefs() { return AppServices::Prefs(); }
    // Tokens are given from the bottom up, so the last one ends on top and is where back leads
    // first.
    void History(std::initializer_list<const char*> tokens) {
        StaticVariables::pageHistory = {};
        for (const char* t : tokens)
            StaticVariables::pageHistory.push(t);
    }
    // Pushes nothing on the history, so a test sets it with History first. The page being opened
    // is not part of it.
    PageManager& Open(const std::string& page) {
        StaticVariables::nextPage = page;
        app.Load("PageTemplate");
        app.Frames(2);
        return Require<PageManager>(app.Get("Main Camera"));
    }
    StartPageManager& OpenStart() {
        History({"Login"});
        app.Load("GuideStartPage");
        app.Frames(2);
        return Require<StartPageManager>(app.Get("StartPageManager"));
    }
    // A missing row comes back as readable text, so the comparison fails with the row's name in
    // the message instead of a null dereference.
    std::string RowText(const std::string& row, const std::string& label) {
        Element* e = app.Find(row);
        return e ? TextOf(*e, label) : "<no row " + row + ">";
    }
    // Counts up from #0 and stops at the first number not found, so it relies on numbering without
    // gaps.
    int Rows(const std::string& name) {
        int n = 0;
        while (app.Find(name + "#" + std::to_string(n)))
            ++n;
        return n;
    }
    // Empties a copy from the top and inserts at the front, which gives the order History takes
    // and leaves the real stack as it was.
    std::vector<std::string> HistoryNow() {
        std::vector<std::string> tokens;
        for (auto copy = StaticVariables::pageHistory; !copy.empty(); copy.pop())
            tokens.insert(tokens.begin(), copy.top());
        return tokens;
    }
};

TEST_F(PageMarksTest, GuideKeyIsTheGuidesDirectory) {
    EXPECT_EQ(ReadingGuideKey(app.storageRoot(), Root()), Key());
}

TEST_F(PageMarksTest, APageOfTheGuideIsReadLastAndItsToggleBookmarksIt) {
    History({"Login", "StartPage"});
    // The section is not in the page file; the page takes it from here, and it comes back as the 1
    // in the stored bookmark below.
    StaticVariables::pageSection = 1;
    PageManager& page = Open("daily");
    // Opening the page is enough to note it; nothing has been pressed yet.
    EXPECT_EQ(Pages(LoadPageMarks(Key()).recent), (std::vector<std::string>{"daily"}));
    EXPECT_FALSE(page.bookmarked());
    // Two elements share the toggle's place and exactly one may be showing, so both are checked
    // after a change.
    EXPECT_TRUE(app.Get("bookmarkOff").ActiveInHierarchy());
    EXPECT_FALSE(app.Get("bookmarkOn").ActiveInHierarchy());

    app.Tap("ToggleBookmark");
    app.Frames(1);
    EXPECT_TRUE(page.bookmarked());
    EXPECT_TRUE(app.Get("bookmarkOn").ActiveInHierarchy());
    EXPECT_FALSE(app.Get("bookmarkOff").ActiveInHierarchy());
    EXPECT_EQ(LoadPageMarks(Key()).bookmarks,
              (std::vector<PageMark>{{"daily", "Daily checks", 1}}));

    // Opened again, it shows as bookmarked; a second press takes the bookmark away.
    PageManager& again = Open("daily");
    EXPECT_TRUE(again.bookmarked());
    EXPECT_TRUE(app.Get("bookmarkOn").ActiveInHierarchy());
    app.Tap("ToggleBookmark");
    app.Frames(1);
    EXPECT_TRUE(LoadPageMarks(Key()).bookmarks.empty());
    EXPECT_TRUE(app.Get("bookmarkOff").ActiveInHierarchy());
}

TEST_F(PageMarksTest, HarbourPagesHaveNoToggleNoTrailAndAreNotNoted) {
    History({"Login", "Harbour1"});
    PageManager& page = Open("daily");
    EXPECT_FALSE(app.Get("ToggleBookmark").ActiveInHierarchy());
    EXPECT_TRUE(page.trail().empty());
    // The key itself must be absent: a harbour page writes nothing at all, not even an empty list.
    EXPECT_FALSE(Prefs().HasKey(reading_keys::RecentPages(Key())));
}

TEST_F(PageMarksTest, TrailNamesTheSectionAndThePagesAboveAndAPressGoesBackThere) {
    struct Case {
        std::initializer_list<const char*> history;
        const char* page;
        int section;
        // A part is its label and the number of steps back it stands for. In the first case the
        // page is "chain" over "fast" and "daily": one step leads to "daily", two lead to "fast",
        // which is shown under its section's name.
        std::vector<TrailPart> trail;
    };
    const Case cases[] = {
        // Through links from the section's first page: it stands for the section.
        {{"Login", "StartPage", "fast", "daily"},
         "chain",
         1,
         {{"Fast guide", 2}, {"Daily checks", 1}}},
        // The section's first page itself: the section leads to the start page.
        {{"Login", "StartPage"}, "fast", 1, {{"Fast guide", 1}}},
        // Opened from a bookmark of the safety section, then a link.
        {{"Login", "StartPage", "bar"}, "chain", 2, {{"Safety", 2}, {"Looking after the bar", 1}}},
        // The section does not come from an earlier guide: the first page decides.
        {{"Login", "StartPage", "safety"}, "bar", 1, {{"Safety", 1}}},
        // Not known: only the pages.
        {{"Login", "StartPage", "bar"}, "chain", 0, {{"Looking after the bar", 1}}},
        // The topmost start page counts (a page opened again from the start page).
        {{"Login", "StartPage", "daily", "StartPage", "fast"}, "chain", 0, {{"Fast guide", 1}}},
        {{"Login", "Harbour1"}, "chain", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page + std::string(" ") + std::to_string(c.section));
        std::vector<std::string> history(c.history.begin(), c.history.end());
        EXPECT_EQ(PageTrail(history, c.page, c.section, Root(), "en"), c.trail);
    }

    // On the screen: parts and separators; a press on the first goes two steps back to the
    // section's first page, where the user left it.
    StaticVariables::guideDepth = 2;
    // 2 and 3 are the sizes the history has while "fast" and "daily" are on the screen: Login and
    // StartPage, then "fast" on top of them.
    StaticVariables::pagePlaces = {{2, "fast", 0}, {3, "daily", 0}};
    History({"Login", "StartPage", "fast", "daily"});
    PageManager& page = Open("chain");
    EXPECT_EQ(RowText("TrailPart#0", "trailText"), "Fast guide");
    EXPECT_EQ(RowText("TrailPart#1", "trailText"), "Daily checks");
    EXPECT_EQ(RowText("TrailSeparator#0", "trailText"), "›");
    EXPECT_TRUE(app.Get("TrailPart#1").ActiveInHierarchy());
    EXPECT_FALSE(app.Get("TrailEllipsis").ActiveInHierarchy());
    (void)page;
    app.Tap("TrailPart#0");
    // The old page also has a Main Camera, so waiting for the element is not enough; the target
    // page has to change too. Find comes first because the element may be missing while the
    // screens change.
    ASSERT_TRUE(app.RunUntil([&] {
        return app.Find("Main Camera") &&
               Require<PageManager>(app.Get("Main Camera")).targetPage == "fast";
    }));
    // "fast" is on the screen again, so it has left the history together with "daily".
    EXPECT_EQ(HistoryNow(), (std::vector<std::string>{"Login", "StartPage"}));
    EXPECT_EQ(StaticVariables::guideDepth, 0);
    // Both places are used up: the one of "daily", which was skipped, must not wait for a later
    // visit.
    EXPECT_TRUE(StaticVariables::pagePlaces.empty());
}

TEST_F(PageMarksTest, TrailPressOnTheSectionOfAPageOpenedFromTheStartPageReturnsThere) {
    History({"Login", "StartPage"});
    // "bar" is not the first page of a section, so the name "Safety" can only come from this
    // number.
    StaticVariables::pageSection = 2;
    Open("bar");
    EXPECT_EQ(RowText("TrailPart#0", "trailText"), "Safety");
    app.Tap("TrailPart#0");
    ASSERT_TRUE(app.RunUntil([&] { return app.Find("StartPageManager") != nullptr; }));
    // One step back takes StartPage off and shows the start page, not the first page of the
    // section.
    EXPECT_EQ(HistoryNow(), (std::vector<std::string>{"Login"}));
}

TEST_F(PageMarksTest, LongTrailLeavesOutItsMiddleAndKeepsInsideTheHeader) {
    for (auto [page, title] : {std::pair{"p1", "Hydraulic pressures of the crane"},
                               {"p2", "Checking the pressure accumulators"},
                               {"p3", "Return filter"}}) {
        Page(page, std::string(R"({"title": ")") + title + R"(", "rows": []})");
    }
    // Four parts: "fast" standing for its section, then p1, p2 and p3.
    History({"Login", "StartPage", "fast", "p1", "p2", "p3"});
    Open("chain");
    // The parts left out still exist under their numbers but are inactive, so TrailPart#3 remains
    // the last part.
    const bool shown[] = {true, false, false, true};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(app.Get("TrailPart#" + std::to_string(i)).ActiveInHierarchy(), shown[i]) << i;
    EXPECT_TRUE(app.Get("TrailEllipsis").ActiveInHierarchy());
    EXPECT_EQ(RowText("TrailEllipsis", "trailText"), "…");
    // Separators: after the first part (before "…") and before the last.
    EXPECT_TRUE(app.Get("TrailSeparator#0").ActiveInHierarchy());
    // Separator i belongs after part i. Part 1 is left out, and its separator has to go with it.
    EXPECT_FALSE(app.Get("TrailSeparator#1").ActiveInHierarchy());
    EXPECT_TRUE(app.Get("TrailSeparator#2").ActiveInHierarchy());
    Rect trail = app.Get("pageTrail").WorldRect();
    Rect last = app.Get("TrailPart#3").WorldRect();
    EXPECT_LE(last.x + last.w, trail.x + trail.w);
    EXPECT_EQ(app.Get("TrailPart#3").Find("trailText")->Get<Text>()->ResolvedFontSize(), 30)
        << "a part that fits keeps its size";
    // A press on the last part still goes one step back, to the page it names.
    app.Tap("TrailPart#3");
    ASSERT_TRUE(app.RunUntil([&] {
        return app.Find("Main Camera") &&
               Require<PageManager>(app.Get("Main Camera")).targetPage == "p3";
    }));
    EXPECT_EQ(HistoryNow(), (std::vector<std::string>{"Login", "StartPage", "fast", "p1", "p2"}));
}

TEST_F(PageMarksTest, ATitleTooLongForTheTrailIsNarrowedToTheHeader) {
    Page("long", R"({"title": "Checking and adjusting the pressure accumulators of the crane's)"
                 R"( slewing hydraulics after a winter storage", "rows": []})");
    // Only two parts, so there is no middle to leave out and the long title itself has to give
    // way.
    History({"Login", "StartPage", "fast", "long"});
    Open("chain");
    ASSERT_TRUE(app.Get("TrailPart#1").ActiveInHierarchy());
    Rect trail = app.Get("pageTrail").WorldRect();
    Rect part = app.Get("TrailPart#1").WorldRect();
    // Half a unit is allowed for rounding in the layout.
    EXPECT_LE(part.x + part.w, trail.x + trail.w + 0.5f);
    // The narrowing reaches the text as a smaller font; a part that fits resolves to 30.
    EXPECT_LT(app.Get("TrailPart#1").Find("trailText")->Get<Text>()->ResolvedFontSize(), 30);
}

TEST_F(PageMarksTest, StartPageListsBothWithTitleAndSectionAndARowOpensItsPageAtTheTop) {
    // Bookmarks come first, recent pages second. "old title" differs from the title in the page
    // file, and the section 0 of "bar" is one without a name to show.
    SavePageMarks(Key(), {{{"daily", "old title", 1}, {"safety", "Safety", 2}},
                          {{"bar", "Looking after the bar", 0}, {"daily", "Daily checks", 1}}});
    StartPageManager& start = OpenStart();
    (void)start;
    EXPECT_TRUE(app.Get("bookmarks").ActiveInHierarchy());
    EXPECT_EQ(TextOf(app.Get("bookmarks"), "bookmarksTitle"), "Bookmarks");
    EXPECT_EQ(TextOf(app.Get("recentPages"), "recentPagesTitle"), "Recently read");
    ASSERT_EQ(Rows("Bookmark"), 2);
    ASSERT_EQ(Rows("RecentPage"), 2);
    EXPECT_EQ(RowText("Bookmark#0", "pageTitle"), "Daily checks") << "the title as the page has it";
    EXPECT_EQ(RowText("Bookmark#0", "pageSection"), "Fast guide");
    EXPECT_EQ(RowText("Bookmark#1", "pageTitle"), "Safety");
    EXPECT_EQ(RowText("Bookmark#1", "pageSection"), "Safety");
    EXPECT_EQ(RowText("RecentPage#0", "pageTitle"), "Looking after the bar");
    EXPECT_EQ(RowText("RecentPage#0", "pageSection"), "");
    EXPECT_EQ(RowText("RecentPage#1", "pageTitle"), "Daily checks");

    // The page opens at its top even where a place was kept for it, with the section of the row.
    StaticVariables::openAtOffset = 500;
    // The lists are under the sections: the user scrolls down to them.
    auto* body = app.Get("StartBody").Get<ScrollView>();
    ASSERT_NE(body, nullptr);
    // Tap needs its target in view, and the frame after this lets the rows move to their new
    // positions.
    body->SetOffset(body->MaxOffset());
    app.Frames(1);
    app.Tap("Bookmark#1");
    ASSERT_TRUE(app.RunUntil([&] { return app.Find("Main Camera") != nullptr; }));
    PageManager& page = Require<PageManager>(app.Get("Main Camera"));
    EXPECT_EQ(page.targetPage, "safety");
    // The row pushes StartPage, so back returns to the list the page was opened from.
    EXPECT_EQ(HistoryNow(), (std::vector<std::string>{"Login", "StartPage"}));
    EXPECT_EQ(StaticVariables::pageSection, 2);
    // Zero although 500 was left in openAtOffset: opening from a row must not pick up a position
    // kept for something else.
    EXPECT_EQ(page.ScrollPosition(), 0);
    EXPECT_EQ(RowText("TrailPart#0", "trailText"), "Safety");

    // Back at the start page the page just read comes first.
    app.PressKey(Key::Back);
    ASSERT_TRUE(app.RunUntil([&] { return app.Find("StartPageManager") != nullptr; }));
    app.Frames(1);
    EXPECT_EQ(RowText("RecentPage#0", "pageTitle"), "Safety");
    // "safety" was bookmarked but not among the two recent pages, so reading it makes three.
    EXPECT_EQ(Rows("RecentPage"), 3);
}

TEST_F(PageMarksTest, ContinuingWhereTheUserLeftOffKeepsTheSectionThePageWasReadIn) {
    SaveReadingPosition(Key(), {"bar", "Looking after the bar", 0});
    // The stored reading position carries no section, so it has to be looked up here by page:
    // "bar" was read in section 4.
    SaveRecentPages(Key(), {{"bar", "Looking after the bar", 4}, {"chain", "Chain tension", 2}});
    // A left-over section that would be wrong for "bar"; it must be replaced by the 4.
    StaticVariables::pageSection = 1;
    OpenStart();
    app.Tap("ContinueReading");
    ASSERT_TRUE(app.RunUntil([&] { return app.Find("Main Camera") != nullptr; }));
    app.Frames(1);
    EXPECT_EQ(StaticVariables::pageSection, 4);
    // Section 4 has no link in info.text, but its name is enough for the trail.
    EXPECT_EQ(RowText("TrailPart#0", "trailText"), "Maintenance");
}

TEST_F(PageMarksTest, ListHeadingsAreInTheGuidesLanguage) {
    struct Case {
        const char* language;
        const char* bookmarks;
        const char* recent;
    };
    const Case cases[] = {{"fi", "Kirjanmerkit", "Viimeksi luetut"},
                          {"sv", "Bokmärken", "Senast lästa"},
                          {"en", "Bookmarks", "Recently read"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        const std::string dir = std::string("pages/") + c.language + "/";
        Write(dir + "info.text", R"({"name": "H8", "button1_name": "1", "button1_link": "fast"})");
        Write(dir + "fast.text", R"({"title": "Fast", "rows": []})");
        StaticVariables::currentLanguage = c.language;
        // The key is the same in all three languages, so each round replaces the lists of the one
        // before. The empty titles are no obstacle, since the start page reads them from the page
        // files.
        SavePageMarks(Key(), {{{"fast", "", 1}}, {{"fast", "", 1}}});
        OpenStart();
        EXPECT_EQ(TextOf(app.Get("bookmarks"), "bookmarksTitle"), c.bookmarks);
        EXPECT_EQ(TextOf(app.Get("recentPages"), "recentPagesTitle"), c.recent);
        // The section's name is read from the info file of the current language; "1" is its
        // button's name here, not the number.
        EXPECT_EQ(RowText("Bookmark#0", "pageSection"), "1");
    }
}

TEST_F(PageMarksTest, EmptyListsAreHiddenAndAnotherGuidesListsAreNotShown) {
    // This guide has a page "daily" too, so lists stored under the wrong key would show a row here
    // instead of being dropped as unknown.
    SavePageMarks("offline/T2", {{{"daily", "Daily checks", 1}}, {{"daily", "Daily checks", 1}}});
    OpenStart();
    EXPECT_FALSE(app.Get("bookmarks").ActiveInHierarchy());
    EXPECT_FALSE(app.Get("recentPages").ActiveInHierarchy());
    EXPECT_EQ(Rows("Bookmark"), 0);
    EXPECT_EQ(Rows("RecentPage"), 0);
}

TEST_F(PageMarksTest, AfterAnUpdateOnlyPagesTheGuideStillHasAreKeptWithTheirNewTitles) {
    // Keeps "bar" alive in one language, which sets it apart from "gone", a page with no file in
    // any.
    Write("pages/fi/bar.text", R"({"title": "Laipan hoito", "rows": []})");
    SavePageMarks(
        Key(),
        {{{"daily", "Daily checks", 1}, {"gone", "Removed page", 1}},
         {{"gone", "Removed page", 1}, {"bar", "Bar care", 0}, {"chain", "Chain tension", 1}}});
    // The update: the page "bar" is now only in Finnish, "daily" has a new title.
    std::filesystem::remove(root_ / "pages/en/bar.text");
    Page("daily", R"({"title": "Daily checks before the shift", "rows": []})");
    OpenStart();
    ASSERT_EQ(Rows("Bookmark"), 1);
    EXPECT_EQ(RowText("Bookmark#0", "pageTitle"), "Daily checks before the shift");
    // "bar" has no English page, so it is not listed now, although it stays stored.
    ASSERT_EQ(Rows("RecentPage"), 1);
    EXPECT_EQ(RowText("RecentPage#0", "pageTitle"), "Chain tension");
    EXPECT_TRUE(Logged("Page gone is no longer in the guide offline/T1")) << LogText();
    // Stored: the removed page is gone for good, the Finnish-only page is kept for Finnish.
    PageMarks stored = LoadPageMarks(Key());
    // Opening the start page writes the tidied lists back, so the cleaning does not depend on the
    // user pressing anything.
    EXPECT_EQ(Pages(stored.bookmarks), (std::vector<std::string>{"daily"}));
    // A page missing only in the current language keeps its place in the order and would show
    // again in Finnish.
    EXPECT_EQ(Pages(stored.recent), (std::vector<std::string>{"bar", "chain"}));
}

TEST_F(PageMarksTest, DamagedStoredListIsIgnoredWithALogLineAndNothingElseIsLost) {
    // Cut off in the middle of the entry, as text that cannot be parsed at all.
    Prefs().SetString(reading_keys::Bookmarks(Key()), "[{\"page\": \"daily\"");
    SaveRecentPages(Key(), {{"chain", "Chain tension", 1}});
    SaveReadingPosition(Key(), {"chain", "Chain tension", 120});
    OpenStart();
    EXPECT_EQ(Rows("Bookmark"), 0);
    // The bookmarks, the recent pages and the reading position have separate keys, so damage to
    // one leaves the other two usable.
    EXPECT_EQ(Rows("RecentPage"), 1);
    EXPECT_TRUE(app.Get("ContinueReading").ActiveInHierarchy());
    EXPECT_TRUE(Logged("Stored page list bookmarks_offline/T1 ignored: not JSON")) << LogText();

    // Reading a page notes it without touching the damaged list; a bookmark replaces it.
    History({"Login", "StartPage"});
    Open("daily");
    // Compared as raw text: noting a read page must write only the recent list, not both.
    EXPECT_EQ(Prefs().GetString(reading_keys::Bookmarks(Key())), "[{\"page\": \"daily\"");
    EXPECT_EQ(Pages(LoadPageMarks(Key()).recent), (std::vector<std::string>{"daily", "chain"}));
    app.Tap("ToggleBookmark");
    app.Frames(1);
    // The unreadable list counts as empty, so the toggle adds "daily" and stores a valid list of
    // one.
    EXPECT_EQ(Pages(LoadPageMarks(Key()).bookmarks), (std::vector<std::string>{"daily"}));
}

}  // namespace
}  // namespace vireon
