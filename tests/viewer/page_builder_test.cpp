// The page screen's builder against small page files: which rows it adds from which
// components, what fills them, and what a missing page, an unreadable file or a missing
// picture leaves on the screen.
#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include "platform/ui/layout.h"
#include "platform/ui/template.h"
#include "platform/ui/widgets.h"
#include "viewer/page_component_setup.h"
#include "viewer/page_manager.h"
#include "viewer_fixture.h"

namespace vireon {
namespace {

// Writes small page files and pictures into a guide package, opens the page screen on them and
// reads back what was built: rows, header, notice and log. Open is the common path: it sets the
// page name and pushes StartPage on the history, both static state the screen works from, then
// loads the template and runs frames until no picture is loading, so the checks see finished rows.
// The failure cases and the random damage take the same path and then press back, which must still
// reach the start page.
class PageBuilderTest : public testing::ViewerFixture {
protected:
    PageManager& Open(const std::string& page) {
        StaticVariables::nextPage = page;
        StaticVariables::pageHistory.push("StartPage");
        app.Load("PageTemplate");
        PageManager& manager = Require<PageManager>(app.Get("Main Camera"));
        // Rows start in the next frame; pictures arrive from the background decoder.
        app.Frames(1);
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
        // returning a reference cannot do. A timeout here is therefore reported and the test
        // carries on.
        EXPECT_TRUE(app.RunUntil([&] { return manager.picturesLoading() == 0; }));
        app.Frames(1);
        return manager;
    }
    std::vector<std::string> RowNames(PageManager& m) {
        std::vector<std::string> names;
        for (const auto& child : m.contentParent->children())
            names.push_back(child->name());
        return names;
    }
    // Counts only the elements named Row#, not the margins between them, so the index can differ
    // from the child index: in the first test below Row(m, 3) is the fifth child.
    PageComponentSetup& Row(PageManager& m, std::size_t i) {
        return Require<PageComponentSetup>(*m.contentParent, "Row#" + std::to_string(i));
    }
};

TEST_F(PageBuilderTest, RowsFollowTheComponentsInOrder) {
    // Three different widths, 40, 20 and 10, so that a sprite's width alone tells which file ended
    // up in which half.
    PictureFile("a.png", 40, 20);
    PictureFile("b.png", 20, 40);
    PictureFile("c.png", 10, 10);
    // Nine entries give six rows: the empty component list, the entry with only a margin and the
    // unknown kind add no Row element and use up no number.
    Page("p", R"({"title": "Hydraulics", "rows": [
      {"components": [{"component_type": "text", "content": "Line one\nline two"}]},
      {"components": []},
      {"margin": "20"},
      {"components": [{"component_type": "no_such_kind", "content": "skipped"}]},
      {"components": [
         {"component_type": "thumbnail_button", "content": "Left", "settings": {"imagename": "a.png", "link": "left"}},
         {"component_type": "video", "content": "Right", "settings": {"imagename": "b.png", "link": "right"}},
         {"component_type": "text", "content": "Third", "settings": {"imagename": "c.png"}}]},
      {"components": [{"component_type": "icon", "content": "Mind the crane", "settings": {"iconname": "warning"}}]},
      {"components": [{"component_type": "icon", "content": "Unknown key", "settings": {"iconname": "nope"}}]},
      {"components": [{"component_type": "text_link", "content": "Next", "settings": {"link": "next"}}]},
      {"components": [{"component_type": "button", "content": "Crane", "settings": {"imagename": "c.png", "link": "crane"}}]}
    ]})");
    PageManager& m = Open("p");
    EXPECT_EQ(app.Get("headerTitle").Get<Text>()->text, "HYDRAULICS");
    EXPECT_EQ(app.Get("machineText").Get<Text>()->text, "Tervak H8");
    // Both Margin elements stand directly after an icon row, Row#2 and Row#3. The entry {"margin":
    // "20"} adds no element of its own.
    EXPECT_EQ(RowNames(m), (std::vector<std::string>{"Row#0", "Row#1", "Row#2", "Margin#0", "Row#3",
                                                     "Margin#1", "Row#4", "Row#5"}));

    EXPECT_EQ(Row(m, 0)._text->text, "Line one\nline two") << "a text row shows it unchanged";

    // The paired row: made from the first component's kind, both halves from the first two.
    PageComponentSetup& pair = Row(m, 1);
    // Fatal, because the next two lines dereference both sprites.
    ASSERT_TRUE(pair.image->sprite && pair.image2->sprite);
    EXPECT_EQ(pair.image->sprite->width, 40);
    EXPECT_EQ(pair.image2->sprite->width, 20);
    EXPECT_EQ(pair._text->text, "LEFT") << "thumbnail buttons are upper-cased";
    // This text comes from the video component and is upper-cased as well, in line with a row
    // built from its first component's kind.
    EXPECT_EQ(pair._text2->text, "RIGHT");
    EXPECT_EQ(pair._link, "left");
    EXPECT_EQ(pair._link2, "right");
    EXPECT_TRUE(pair.secondHalf->activeSelf());
    // The second half has its own button, told apart by the suffix _1. The third component,
    // "Third" with c.png, gets neither a half here nor a row of its own.
    EXPECT_NE(pair.element().Find("LinkButtonClicked_1"), nullptr);

    PageComponentSetup& icon = Row(m, 2);
    ASSERT_TRUE(icon.image->sprite);
    // The settings hold only the key "warning"; the row turns it into the file name
    // icon_warning.png.
    EXPECT_NE(icon.image->sprite->source.find("icon_warning.png"), std::string::npos);
    EXPECT_EQ(icon._text->text, "Mind the crane");
    PageComponentSetup& unknownIcon = Row(m, 3);
    EXPECT_FALSE(unknownIcon.image->sprite) << "no icon of that key: the row keeps its look";
    EXPECT_EQ(unknownIcon._text->text, "");

    // Text links keep their case, unlike the button in the next row, where "Crane" becomes
    // "CRANE".
    EXPECT_EQ(Row(m, 4)._text->text, "Next");
    EXPECT_EQ(Row(m, 4)._link, "next");
    EXPECT_EQ(Row(m, 5)._text->text, "CRANE");
    EXPECT_EQ(Row(m, 5)._link, "crane");
    EXPECT_FALSE(Row(m, 5).secondHalf->activeSelf()) << "a single row shows one half";
    EXPECT_TRUE(Logged("Guide Depth: 0"));
}

TEST_F(PageBuilderTest, PicturesSizeTheirRowsWithTheirProportions) {
    // Four times as wide as high, so the two ways of sizing below give heights that can be told
    // apart.
    PictureFile("wide.png", 400, 100);
    Page("p", R"({"rows": [
      {"components": [{"component_type": "image_text", "content": "One\nTwo", "settings": {"imagename": "wide.png"}}]},
      {"components": [{"component_type": "image_text", "content": "Sized", "settings": {"imagename": "wide.png", "width": "1,000.5", "height": "250.5"}}]}
    ]})");
    PageManager& m = Open("p");
    PageComponentSetup& plain = Row(m, 0);
    EXPECT_EQ(plain._text->text, "One\n\nTwo") << "the lines of an image's text stand apart";
    auto* le = plain.picture->Get<LayoutElement>();
    // The ratio is height over width: 100 / 400 = 0.25. Turned round it would be 4, and the height
    // check below would fail.
    EXPECT_FLOAT_EQ(le->aspectRatio, 0.25f);
    EXPECT_LT(le->preferredHeight, 0) << "no height given: the picture's own proportions";
    float width = plain.picture->Size().x;
    EXPECT_GT(width, 900);
    // The height follows from the width the layout gave: a picture 1000 wide would stand 250 high.
    EXPECT_FLOAT_EQ(plain.picture->Size().y, width * 0.25f);

    PageComponentSetup& sized = Row(m, 1);
    // The comma in "1,000.5" is read as a thousands separator, not as a decimal point or the end
    // of the number.
    EXPECT_FLOAT_EQ(sized.rectTrans->rect().sizeDelta.x, 1000.5f);
    // The height from the settings does not go into the row's own sizeDelta; it goes to the
    // picture's layout element, checked next.
    EXPECT_FLOAT_EQ(sized.rectTrans->rect().sizeDelta.y, 1080.f);
    EXPECT_FLOAT_EQ(sized.picture->Get<LayoutElement>()->preferredHeight, 250.5f);
    // The given height wins over the proportions, which for a picture 1000.5 wide would make
    // 250.125.
    EXPECT_FLOAT_EQ(sized.picture->Size().y, 250.5f);
}

// One way a page can fail to show, with what the user and the log get. The fields are bare
// pointers, so their text must outlive the test run; literals do, and so does kOversizedPage at
// namespace scope.
struct FailureCase {
    const char* name;
    const char* nextPage;
    const char* file;  // written as pages/en/p.text unless null
    // Empty when the file was found but could not be used, "VIREON" when the page was not found.
    const char* header;
    const char* logLine;
    const char* notice;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FailureCase. Failure messages then show the case's name instead of the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// beside the one the fixture already derives from.
class PageFailureTest : public PageBuilderTest,
                        public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PageFailureTest, SaysWhyInsteadOfTheRowsAndBackStillWorks) {
    const FailureCase& c = GetParam();
    if (c.file)
        Page("p", c.file);
    // A valid page one directory above pages/en, exactly where "../secret" would lead. If that
    // name were followed, the list would hold a Row#0 instead of the notice.
    Write(
        "pages/secret.text",
        R"({"title": "Outside", "rows": [{"components": [{"component_type": "text", "content": "x"}]}]})");
    PageManager& m = Open(c.nextPage);
    // Fatal, because Child(0) is read next. The count alone would not do, as a single row also
    // makes one child; the name check settles it.
    ASSERT_EQ(m.contentParent->ChildCount(), 1u) << "the notice and no rows";
    EXPECT_EQ(m.contentParent->Child(0)->name(), "pageNotice#0");
    EXPECT_EQ(TextOf(*m.contentParent, "pageNoticeText"), c.notice);
    EXPECT_EQ(m.headerTitle->text, c.header);
    EXPECT_TRUE(Logged(c.logLine)) << LogText();
    app.PressKey(Key::Back);
    app.Frames(2);
    EXPECT_EQ(app.loop().CurrentScreenName(), "GuideStartPage");
}

// A page file one byte over the limit: valid JSON, padded with blanks.
const std::string kOversizedPage = [] {
    std::string json = R"({"title": "Big", "rows": []})";
    // The JSON is 28 bytes long, so kFileBytes + 1 - 28 blanks bring it to kFileBytes + 1. Blanks
    // after the closing brace are legal JSON, which leaves the size as the only reason to refuse
    // it. The unsigned subtraction needs a limit no smaller than the JSON.
    return json + std::string(PackageLimits::kFileBytes + 1 - json.size(), ' ');
}();

// Text that is not JSON and JSON of the wrong shape ("rows" as a string) end in the same notice
// and log line. The lambda at the end makes the case's name part of the test's name, so names must
// be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageFailureTest,
    ::testing::Values(FailureCase{"Missing", "nothing_here", nullptr, "VIREON",
                                  "Page not found: nothing_here", "This page is not in the guide."},
                      FailureCase{"NotJson", "p", "{\"title\": \"Broken\", ", "", "Page unreadable",
                                  "This page cannot be shown: its file is damaged."},
                      FailureCase{"RowsNotAList", "p", R"({"title": "T", "rows": "x"})", "",
                                  "Page unreadable",
                                  "This page cannot be shown: its file is damaged."},
                      // A link with "../" named no page of the guide, and opened a blank page.
                      FailureCase{"NameLeavesThePackage", "../secret", nullptr, "VIREON",
                                  "Page not found: ../secret", "This page is not in the guide."},
                      FailureCase{"TooLarge", "p", kOversizedPage.c_str(), "",
                                  "Page refused: ", "This page is too large to show."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageBuilderTest, RandomlyDamagedPageFilesShowWhatTheyHoldOrAnEmptyList) {
    // A page of every kind of row, damaged at random (bytes changed, cut short, pieces of
    // JSON put in), opened each time: the screen always comes up, with at most the page's
    // rows, and back still leaves it.
    PictureFile("a.png", 40, 20);
    const std::string page = R"({"title": "Hydraulics", "rows": [
      {"components": [{"component_type": "text", "content": "Line one\nline two"}]},
      {"margin": "20"},
      {"components": [
         {"component_type": "thumbnail_button", "content": "Left", "settings": {"imagename": "a.png", "link": "left"}},
         {"component_type": "video", "content": "Right", "settings": {"imagename": "a.png", "link": "right", "video": "v.mp4"}}]},
      {"components": [{"component_type": "icon", "content": "Mind the crane", "settings": {"iconname": "warning"}}]},
      {"components": [{"component_type": "image_text", "content": "Pump", "settings": {"imagename": "a.png", "width": "300", "height": "1e30"}}]},
      {"components": [{"component_type": "visnav_button", "content": "Cab", "settings": {"imagename": "a.png", "link": "cab"}}]},
      {"components": [{"component_type": "text_link", "content": "Next", "settings": {"link": "next"}}]}
    ]})";
    const std::string pieces[] = {"{",       "}",       "[",    "]",     "\"",
                                  ",",       ":",       "null", "1e400", "-0",
                                  "\\u0000", "\\ud800", "\xC3", "\xFF",  "\"rows\": []"};
    // A fixed seed, and std::mt19937 is specified to the bit, so the 40 rounds are the same on
    // each run. Adding a draw, or changing the page or the pieces, changes the rounds that follow.
    std::mt19937 random(77);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::string bytes = page;
        // One to four damages a round. The check for empty matters because the next line takes a
        // remainder by the size, and an erase may have removed the last byte.
        for (int c = 1 + static_cast<int>(random() % 4); c > 0 && !bytes.empty(); --c) {
            std::size_t at = random() % bytes.size();
            switch (random() % 3) {
                case 0:
                    bytes[at] = static_cast<char>(random());
                    break;
                case 1:
                    bytes.insert(at, pieces[random() % std::size(pieces)]);
                    break;
                default:
                    // Removes 0 to 23 bytes. std::string::erase stops at the end, so 20 bytes
                    // asked for five before the end remove five.
                    bytes.erase(at, random() % 24);
                    break;
            }
        }
        Page("p", bytes);
        PageManager& m = Open("p");
        EXPECT_EQ(app.loop().CurrentScreenName(), "PageTemplate");
        // Seven entries in the page plus the one margin that follows an icon row make 8. A page
        // that cannot be read leaves fewer, just the notice.
        EXPECT_LE(m.contentParent->ChildCount(), 8u);
        app.PressKey(Key::Back);
        app.Frames(2);
        EXPECT_EQ(app.loop().CurrentScreenName(), "GuideStartPage");
    }
}

TEST_F(PageBuilderTest, AMissingPictureLeavesOnlyItsRowUnfilled) {
    PictureFile("ok.png", 10, 10);
    std::filesystem::create_directories(root_ / "images");
    // This file exists but holds no image data, so it fails in decoding, while missing.png is not
    // there at all.
    std::ofstream(root_ / "images" / "broken.png") << "not a picture";
    // A real picture outside images/, which a name with ".." would reach.
    PictureFile("../secret.png", 10, 10);
    Page("p", R"({"rows": [
      {"components": [{"component_type": "button", "content": "Gone", "settings": {"imagename": "missing.png", "link": "x"}}]},
      {"components": [{"component_type": "button", "content": "Broken", "settings": {"imagename": "broken.png", "link": "x"}}]},
      {"components": [{"component_type": "button", "content": "Outside", "settings": {"imagename": "../secret.png", "link": "x"}}]},
      {"components": [{"component_type": "button", "content": "Fine", "settings": {"imagename": "ok.png", "link": "fine"}}]},
      {"components": [
         {"component_type": "thumbnail", "content": "First", "settings": {"imagename": "ok.png"}},
         {"component_type": "thumbnail", "content": "Second", "settings": {"imagename": "missing.png"}}]}
    ]})");
    PageManager& m = Open("p");
    ASSERT_EQ(m.contentParent->ChildCount(), 5u);
    // Row 4 is a pair whose first picture is fine and whose second is missing. It is expected to
    // stay wholly unfilled, first half included: a pair is filled with both pictures or not at
    // all.
    for (std::size_t i : {0u, 1u, 2u, 4u}) {
        SCOPED_TRACE(i);
        PageComponentSetup& row = Row(m, i);
        EXPECT_FALSE(row.image->sprite) << "the template's look";
        EXPECT_EQ(row._text->text, "");
        EXPECT_EQ(row._link, "");
        // The pair is made of thumbnails without links, so only the button rows are checked for
        // refusing presses.
        if (i != 4) {
            EXPECT_FALSE(Require<Button>(row.element(), "LinkButtonClicked").interactable)
                << "a row without its links takes no presses";
        }
    }
    EXPECT_EQ(Row(m, 3)._link, "fine");
    EXPECT_TRUE(Require<Button>(Row(m, 3).element(), "LinkButtonClicked").interactable);
    EXPECT_TRUE(Row(m, 3).image->sprite);
    std::string log = LogText();
    EXPECT_NE(log.find("Error: Cannot decode " + Root() + "images/missing.png"), std::string::npos)
        << log;
    EXPECT_NE(log.find("__________file://" + Root() + "images/missing.png"), std::string::npos);
    // The name is logged as the page gave it, ".." included, though the picture exists on disk;
    // row 2 above shows that it was not used.
    EXPECT_NE(log.find("__________file://" + Root() + "images/../secret.png"), std::string::npos);
}

}  // namespace
}  // namespace vireon
