// Description files beyond what any guide holds: what reading keeps of them, what the page
// screen says about them, and that a long page is built a slice a frame.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/graphics.h"
#include "platform/ui/scroll_view.h"
#include "viewer/model/package_records.h"
#include "viewer/page_manager.h"
#include "viewer_fixture.h"

namespace vireon {
namespace {

using SV = StaticVariables;
using L = PackageLimits;

// The content goes into the JSON as it is, with no escaping, so a quote, backslash or line break
// in it would make the row unreadable or change it.
std::string TextRow(const std::string& content) {
    return R"({"components": [{"component_type": "text", "content": ")" + content + "\"}]}";
}

// Rows are numbered from 0, so the text of a kept row tells its index in the file: PageOf(3) holds
// "Row 0" to "Row 2". The title is pasted unescaped, as in TextRow.
std::string PageOf(int rows, const std::string& title = "T") {
    std::string json = R"({"title": ")" + title + R"(", "rows": [)";
    for (int i = 0; i < rows; ++i)
        json += (i ? "," : "") + TextRow("Row " + std::to_string(i));
    return json + "]}";
}

// Walks from lead byte to lead byte and checks that each character has its full count of
// continuation bytes, which is what a cut inside a character breaks. For "ä" (C3 A4), C3 >> 5 is
// 6, so two bytes are expected; a string ending right after C3 fails.
bool ValidUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80         ? 1
                        : (c >> 5) == 6  ? 2
                        : (c >> 4) == 14 ? 3
                        : (c >> 3) == 30 ? 4
                                         : 0;
        // A length of 0 means a byte that cannot start a character, such as a stray continuation
        // byte. The length check must come before the loop below, which reads up to s[i + n - 1].
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += n;
    }
    return true;
}

TEST(PackageLimitsTest, ReadingKeepsWhatTheLimitsAllowAndCountsTheRest) {
    // Rows: the first kRows, and the count of the file's.
    auto rows = PackageRecords::ReadDynamicPage(PageOf(L::kRows + 5));
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(rows->rows.size(), L::kRows);
    // The last kept row has index kRows - 1, so it is the tail of the file that is dropped.
    EXPECT_EQ(rows->rows.back().components[0].content, "Row " + std::to_string(L::kRows - 1));
    EXPECT_EQ(rows->cuts.itemsInFile, L::kRows + 5);
    EXPECT_EQ(rows->cuts.ItemsLeftOut(), 5u);
    auto exact = PackageRecords::ReadDynamicPage(PageOf(L::kRows));
    EXPECT_FALSE(exact->cuts.Any()) << "a page at the limit loses nothing";

    // Components of a row.
    std::string components;
    for (std::size_t i = 0; i < L::kComponents + 3; ++i)
        components += std::string(i ? "," : "") + R"({"component_type": "text", "content": "c"})";
    auto wide =
        PackageRecords::ReadDynamicPage(R"({"rows": [{"components": [)" + components + "]}]}");
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->rows[0].components.size(), L::kComponents);
    EXPECT_EQ(wide->cuts.componentsLeftOut, 3u);

    // Texts: cut at a character boundary (two-byte letters), "…" for the rest.
    std::string letters;
    // Two bytes are added per turn, so the text ends at least 100 bytes over the limit.
    while (letters.size() < L::kTextBytes + 100)
        letters += "ä";
    // The title is a single byte over its limit, the smallest excess that must be cut.
    auto longText =
        PackageRecords::ReadDynamicPage(R"({"title": ")" + std::string(L::kTitleBytes + 1, 'T') +
                                        R"(", "rows": [)" + TextRow(letters) + "]}");
    ASSERT_TRUE(longText);
    const std::string& content = longText->rows[0].components[0].content;
    // The limit covers the ellipsis too: the kept letters and the mark together stay within
    // kTextBytes.
    EXPECT_LE(content.size(), L::kTextBytes);
    EXPECT_TRUE(ValidUtf8(content));
    // "…" takes three bytes in UTF-8, hence the last three; the four bytes compared next are two
    // whole letters.
    EXPECT_EQ(content.substr(content.size() - 3), "…");
    EXPECT_EQ(content.substr(0, 4), "ää");
    EXPECT_LE(longText->title.size(), L::kTitleBytes);
    // One for the title and one for the row's content: the count is per text, not per byte lost.
    EXPECT_EQ(longText->cuts.textsCut, 2u);
    auto fits = PackageRecords::ReadDynamicPage(
        R"({"title": ")" + std::string(L::kTitleBytes, 'T') + R"(", "rows": []})");
    EXPECT_EQ(fits->title.size(), L::kTitleBytes);
    EXPECT_FALSE(fits->cuts.Any());

    // Hotspots and their names.
    std::string buttons;
    // Only the first name is too long and it is among the hotspots kept, so exactly one cut text
    // is expected below.
    for (std::size_t i = 0; i < L::kHotspots + 2; ++i)
        buttons += std::string(i ? "," : "") + R"({"name": ")" +
                   (i == 0 ? std::string(L::kTitleBytes + 50, 'N') : "n") +
                   R"(", "posx": "1", "posy": "2"})";
    auto visnav =
        PackageRecords::ReadVisNav(R"({"background": "b.png", "buttons": [)" + buttons + "]}");
    ASSERT_TRUE(visnav);
    EXPECT_EQ(visnav->buttons.size(), L::kHotspots);
    EXPECT_EQ(visnav->cuts.ItemsLeftOut(), 2u);
    EXPECT_LE(visnav->buttons[0].name.size(), L::kTitleBytes);
    EXPECT_EQ(visnav->cuts.textsCut, 1u);
}

class LongPageTest : public testing::ViewerFixture {
protected:
    // The page name must be set before the load, because the first slice of rows is already there
    // when Load returns.
    PageManager& Open(const std::string& page) {
        SV::nextPage = page;
        app.Load("PageTemplate");
        return Manager();
    }
    PageManager& Manager() { return Require<PageManager>(app.Get("Main Camera")); }
    // Counts all children of the content, so a notice at the top adds one to the number of rows.
    std::size_t Rows() { return Manager().contentParent->ChildCount(); }
};

TEST_F(LongPageTest, ALongPageIsBuiltASliceAFrameUnderANoticeOfWhatIsLeftOut) {
    Page("long", PageOf(1500));
    PageManager& m = Open("long");
    // The notice, then the first slice: the first screens of the page show at once.
    const std::size_t slice = PageManager::kRowsPerFrame;
    EXPECT_EQ(Rows(), 1 + slice);
    EXPECT_EQ(m.contentParent->Child(0)->name(), "pageNotice#0");
    EXPECT_EQ(TextOf(*m.contentParent, "pageNoticeText"),
              "This page is longer than the app shows: 1000 of its 1500 rows are shown.");
    EXPECT_TRUE(m.building());
    // Load built the first slice, so kRows / slice - 1 frames remain. With a slice of 50, say,
    // 1000 rows take 20 slices: one in Load and 19 here. The check after the loop that building
    // has ended relies on kRows being a multiple of the slice.
    for (std::size_t frame = 1; frame < L::kRows / slice; ++frame) {
        app.Frames(1);
        ASSERT_EQ(Rows(), 1 + slice * (frame + 1)) << "frame " << frame;
    }
    EXPECT_FALSE(m.building());
    app.Frames(2);
    EXPECT_EQ(Rows(), 1 + L::kRows);
    // The notice is child 0 and moves each row down by one, so child 1000 is the row with index
    // 999.
    EXPECT_EQ(TextOf(*m.contentParent->Child(L::kRows), "_text"), "Row 999");
    EXPECT_TRUE(Logged("Page cut to the limits: ")) << LogText();
}

TEST_F(LongPageTest, ASearchHitFarDownALongPageOpensAtItsRowOnceItIsBuilt) {
    Page("long", PageOf(900));
    // Set before the page opens, and counted from 0. The target lies beyond the first slices, so
    // the scroll can only settle once that row exists.
    SV::openAtRow = 850;
    PageManager& m = Open("long");
    app.RunFor(1.0);
    ASSERT_FALSE(m.building());
    // 900 rows are within the limit, so there is no notice and the child index equals the row
    // index.
    Element* row = m.contentParent->Child(850);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(TextOf(*row, "_text"), "Row 850");
    // The row's top edge meets the top of the scroll view, within one unit for rounding.
    EXPECT_NEAR(row->WorldRect().y - m.scrollView->element().WorldRect().y, 0, 1);
    EXPECT_FALSE(m.contentParent->Child(0)->name() == "pageNotice#0") << "no notice: nothing cut";
}

TEST_F(LongPageTest, ShortenedTextsAreSaid) {
    Page("p", R"({"title": "T", "rows": [)" + TextRow(std::string(L::kTextBytes * 2, 'x')) + "]}");
    PageManager& m = Open("p");
    EXPECT_EQ(TextOf(*m.contentParent, "pageNoticeText"),
              "Some texts of this page are too long and are shown shortened.");
    // The notice and the single row: a shortened text brings up the notice even when no row is
    // left out.
    EXPECT_EQ(Rows(), 2u);
}

}  // namespace
}  // namespace vireon
