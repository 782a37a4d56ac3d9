// The pictures of a guide page: decoded at the size each row shows them, every load starting
// together once the rows stand, and a tap on a row's own picture opening the picture viewer,
// from which back returns to the page where it was.
#include <gtest/gtest.h>

#include "platform/media/picture_loader.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/template.h"
#include "viewer/page_component_setup.h"
#include "viewer/page_manager.h"
#include "viewer/picture_viewer.h"
#include "viewer_fixture.h"

namespace vireon {
namespace {

using SV = StaticVariables;

class PagePicturesTest : public testing::ViewerFixture {
protected:
    PageManager& Open(const std::string& page) {
        SV::nextPage = page;
        app.Load("PageTemplate");
        return Manager();
    }
    PageManager& Manager() { return Require<PageManager>(app.Get("Main Camera")); }
    PageComponentSetup& Row(int i) {
        return Require<PageComponentSetup>(app.Get("Row#" + std::to_string(i)));
    }
    void WaitForPictures() {
        ASSERT_TRUE(app.RunUntil([&] { return Manager().picturesLoading() == 0; }));
        app.Frames(1);
    }
    static int Width(const Element* e) { return static_cast<int>(e->WorldRect().w); }
    // A tap on a part of one row (its halves have parts of the same names).
    void TapIn(int row, const std::string& name) {
        Element* e = Row(row).element().Find(name);
        ASSERT_TRUE(e && e->ActiveInHierarchy()) << name;
        InputEvent ev;
        ev.position = e->WorldRect().Center();
        ev.type = InputEvent::Type::PointerDown;
        app.loop().InjectEvent(ev);
        app.Frames(1);
        ev.type = InputEvent::Type::PointerUp;
        app.loop().InjectEvent(ev);
        app.Frames(1);
    }
};

constexpr const char* kRows = R"({"title": "Pictures", "rows": [
  {"components": [{"component_type": "image_text", "content": "Pump", "settings": {"imagename": "wide.png"}}]},
  {"components": [{"component_type": "thumbnail", "content": "Filter", "settings": {"imagename": "wide.png"}}]},
  {"components": [{"component_type": "thumbnail", "content": "Left", "settings": {"imagename": "wide.png"}},
                  {"component_type": "thumbnail", "content": "Right", "settings": {"imagename": "tall.png"}}]},
  {"components": [{"component_type": "button", "content": "Crane", "settings": {"imagename": "wide.png", "link": "crane"}}]},
  {"components": [{"component_type": "image_text", "content": "Pump again", "settings": {"imagename": "wide.png"}}]}
]})";

TEST_F(PagePicturesTest, EachPictureIsDecodedAtTheSizeItsRowShowsIt) {
    PictureFile("wide.png", 2400, 1200);
    PictureFile("tall.png", 900, 1800);
    Page("p", kRows);
    std::uint64_t decodes = PictureLoader::DecodeCount();
    PageManager& m = Open("p");
    // The rows stand in the page's first frame, empty; every load starts at its end, together.
    EXPECT_EQ(PictureLoader::DecodeCount(), decodes);
    EXPECT_EQ(m.picturesLoading(), 6);
    app.Frames(1);
    // wide.png in two image_text rows, at the same width, is one decode; in the button row,
    // inside its card, it is narrower and decoded for that.
    EXPECT_EQ(PictureLoader::DecodeCount(), decodes + 5);
    WaitForPictures();

    // A full-width row: as wide as its picture element, its aspect kept.
    PageComponentSetup& plain = Row(0);
    ASSERT_TRUE(plain.image->sprite);
    EXPECT_EQ(plain.image->sprite->width, Width(plain.picture));
    EXPECT_EQ(plain.image->sprite->height, (Width(plain.picture) + 1) / 2);
    EXPECT_LT(plain.image->sprite->width, 1080);
    EXPECT_EQ(Row(4).image->sprite, plain.image->sprite) << "kept once";
    // A thumbnail's picture is at most 420 units tall: bound by that height.
    PageComponentSetup& thumb = Row(1);
    ASSERT_TRUE(thumb.image->sprite);
    EXPECT_EQ(thumb.image->sprite->height, 420);
    EXPECT_EQ(thumb.image->sprite->width, 840);
    // A paired row's halves each at their own width.
    PageComponentSetup& pair = Row(2);
    ASSERT_TRUE(pair.image->sprite && pair.image2->sprite);
    EXPECT_TRUE(pair.secondHalf->activeSelf());
    EXPECT_LT(Width(pair.picture), 540);
    EXPECT_EQ(pair.image->sprite->width, Width(pair.picture));
    EXPECT_EQ(pair.image2->sprite->height, 420) << "tall.png, bound by the thumbnail's height";
}

TEST_F(PagePicturesTest, ASecondPictureThatFailsLeavesThePairedRowAsItsTemplate) {
    PictureFile("wide.png", 400, 200);
    Page("p", R"({"rows": [{"components": [
      {"component_type": "thumbnail", "content": "Left", "settings": {"imagename": "wide.png"}},
      {"component_type": "thumbnail", "content": "Right", "settings": {"imagename": "missing.png"}}]}]})");
    Open("p");
    WaitForPictures();
    EXPECT_FALSE(Row(0).image->sprite);
    EXPECT_FALSE(Row(0).secondHalf->activeSelf());
}

TEST_F(PagePicturesTest, ATapOnARowsPictureShowsItFullScreenAndBackReturnsToThePage) {
    PictureFile("wide.png", 2400, 1200);
    PictureFile("tall.png", 900, 1800);
    Page("p", kRows);
    SV::pageHistory.push("StartPage");
    PageManager& m = Open("p");
    WaitForPictures();
    ASSERT_NE(m.pictureViewer, nullptr);
    m.scrollView->SetOffset(150);
    app.Frames(1);

    TapIn(0, "OpenPictureClicked");
    PictureViewer& viewer = *m.pictureViewer;
    ASSERT_TRUE(viewer.IsOpen());
    EXPECT_EQ(viewer.openedPath(), Root() + "images/wide.png");
    EXPECT_EQ(viewer.viewerPicture->sprite, Row(0).image->sprite) << "the row's picture at once";
    ASSERT_TRUE(app.RunUntil([&] { return viewer.viewerPicture->sprite->width == 1080; }));

    // Back closes the viewer, and the page is where it was.
    app.PressKey(Key::Back);
    EXPECT_FALSE(viewer.IsOpen());
    app.Frames(2);
    EXPECT_EQ(app.loop().CurrentScreenName(), "PageTemplate");
    EXPECT_EQ(SV::pageHistory.size(), 1u);
    EXPECT_FLOAT_EQ(m.scrollView->offset(), 150);

    // The second picture of a paired thumbnail row opens that picture; the button row's
    // picture is the button, with no viewer of its own.
    m.scrollView->SetOffset(0);
    app.Frames(1);
    TapIn(2, "OpenPictureClicked_1");
    ASSERT_TRUE(viewer.IsOpen());
    EXPECT_EQ(viewer.openedPath(), Root() + "images/tall.png");
    app.Tap("CloseViewerClicked");
    EXPECT_FALSE(viewer.IsOpen());
    EXPECT_EQ(Row(3).element().Find("OpenPictureClicked"), nullptr);
}

}  // namespace
}  // namespace vireon
