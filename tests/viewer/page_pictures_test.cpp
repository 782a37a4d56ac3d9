// The pictures of a guide page: decoded at the size each row shows them, every load starting
// together once the rows stand, and a tap on a row's own picture opening the picture viewer,
// from which back returns to the page where it was.
#include <gtest/gtest.h>

#include <algorithm>

#include "hostile_pictures.h"
#include "platform/media/picture_loader.h"
#include "platform/runtime/main_thread_queue.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/template.h"
#include "platform/ui/theme.h"
#include "viewer/page_component_setup.h"
#include "viewer/page_manager.h"
#include "viewer/picture_viewer.h"
#include "viewer_fixture.h"

namespace vireon {
namespace {

using SV = StaticVariables;
using namespace testing;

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

TEST_F(PagePicturesTest, HostilePicturesLeaveOnlyTheirOwnRowsEmptyWithALogLine) {
    PictureFile("good.png", 400, 200);
    struct Bad {
        const char* file;
        std::string bytes;
        const char* reason;
    } bad[] = {
        {"drawing.png", TinySvg(), "not a JPEG or PNG picture (it looks like SVG or other markup)"},
        {"bomb.jpg", ProgressiveJpegBomb(30000, 30000), "too large (30000x30000)"},
        {"bomb.png", PngHeader(16000, 16000), "too large (16000x16000)"},
        {"anim.png", GifHeader(30000, 30000), "not a JPEG or PNG picture (it looks like GIF)"},
    };
    std::string rows;
    for (const Bad& b : bad) {
        Write(std::string("images/") + b.file, b.bytes);
        rows += R"({"components": [{"component_type": "image_text", "content": ")" +
                std::string(b.file) + R"(", "settings": {"imagename": ")" + b.file + R"("}}]},)";
    }
    Page("p", R"({"title": "Hostile", "rows": [)" + rows +
                  R"({"components": [{"component_type": "image_text", "content": "Good",
                      "settings": {"imagename": "good.png"}}]}]})");
    Open("p");
    WaitForPictures();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(bad[i].file);
        EXPECT_FALSE(Row(i).image->sprite);
        EXPECT_TRUE(Logged("Error: Cannot decode " + Root() + "images/" + bad[i].file + ": " +
                           bad[i].reason));
    }
    ASSERT_TRUE(Row(4).image->sprite);
    EXPECT_EQ(Row(4).image->sprite->width, 400);
}

TEST_F(PagePicturesTest, APageLeftAtOnceGivesUpTheDecodesOfItsPictures) {
    // Twelve large photos, each decoded for a tenth of a second or more.
    PictureFile("photo0.png", 4000, 3000);
    std::string rows;
    for (int i = 0; i < 12; ++i) {
        std::string name = "photo" + std::to_string(i) + ".png";
        if (i > 0)
            std::filesystem::copy_file(Root() + "images/photo0.png", Root() + "images/" + name);
        rows += std::string(i ? "," : "") +
                R"({"components": [{"component_type": "image_text", "content": "Photo",
                    "settings": {"imagename": ")" +
                name + R"("}}]})";
    }
    Page("p", R"({"title": "Photos", "rows": [)" + rows + "]}");
    const std::uint64_t decodes = PictureLoader::DecodeCount();
    const std::uint64_t cancelled = PictureLoader::CancelledCount();
    Open("p");
    app.Frames(1);
    ASSERT_EQ(PictureLoader::DecodeCount(), decodes + 12);
    // The user goes back at once: the page and its tasks go at the end of the frame.
    app.Load("InfoPage");
    ASSERT_TRUE(app.RunUntil([] { return MainThreadQueue::Instance().ExpectedResults() == 0; }));
    // Those being decoded when the page went stop between rows; the rest never start.
    EXPECT_GE(PictureLoader::CancelledCount() - cancelled,
              12u - static_cast<unsigned>(PictureLoader::DecodeThreadCount()));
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

// A long page of photos, each its own file, so that no row shares another's picture.
class LongPagePicturesTest : public PagePicturesTest {
protected:
    static constexpr int kRowCount = 40;
    void SetUp() override {
        std::string rows;
        for (int i = 0; i < kRowCount - 1; ++i) {
            std::string name = "photo" + std::to_string(i) + ".png";
            PictureFile(name, 400, 300);
            rows += R"({"components": [{"component_type": "image_text", "content": "Photo", )" +
                    std::string(R"("settings": {"imagename": ")") + name + R"("}}]},)";
        }
        // The last row is a pair: both its halves go and come back.
        PictureFile("left.png", 400, 300);
        PictureFile("right.png", 300, 400);
        rows += R"({"components": [
          {"component_type": "thumbnail", "content": "Left", "settings": {"imagename": "left.png"}},
          {"component_type": "thumbnail", "content": "Right", "settings": {"imagename": "right.png"}}]})";
        Page("long", R"({"title": "Photos", "rows": [)" + rows + "]}");
    }
    // How far row i lies outside the view, in heights of the view.
    float ScreensAway(int i) {
        Rect view = Manager().scrollView->element().WorldRect();
        Rect row = Row(i).element().WorldRect();
        float away = std::max({0.f, row.y - (view.y + view.h), view.y - (row.y + row.h)});
        return away / view.h;
    }
    // Every row near the view has its picture, every row far from it has none; at least one
    // of each, so the page is long enough to show it.
    void ExpectPicturesOnlyNearTheView(const std::string& where) {
        int near = 0, far = 0;
        for (int i = 0; i < kRowCount; ++i) {
            float away = ScreensAway(i);
            if (away <= PageManager::kKeepScreens) {
                ++near;
                ASSERT_TRUE(Row(i).image->sprite) << where << ": row " << i << " near the view";
                // At the size the row shows it (these files are narrower than the row).
                EXPECT_EQ(Row(i).image->sprite->width, std::min(400, Width(Row(i).picture)))
                    << where << i;
            } else if (away > PageManager::kDropScreens) {
                ++far;
                EXPECT_FALSE(Row(i).image->sprite) << where << ": row " << i << " far away";
                EXPECT_FALSE(Row(i).image2 && Row(i).image2->sprite) << where << i;
            }
        }
        EXPECT_GT(near, 0) << where;
        EXPECT_GT(far, 0) << where;
    }
    // Every row near the view has its pictures (they arrive from the decoding pool one by one).
    bool NearRowsHavePictures() {
        for (int i = 0; i < kRowCount; ++i) {
            if (ScreensAway(i) <= PageManager::kKeepScreens &&
                (!Row(i).image->sprite ||
                 (Row(i).image2 && Row(i).secondHalf && Row(i).secondHalf->activeSelf() &&
                  !Row(i).image2->sprite))) {
                return false;
            }
        }
        return true;
    }
    // Each row's place in the list: its top below the list's top, and its height.
    std::vector<Rect> RowRects() {
        std::vector<Rect> rects;
        const float top = Manager().scrollContent->WorldRect().y;
        for (int i = 0; i < kRowCount; ++i) {
            Rect r = Row(i).element().WorldRect();
            r.y -= top;
            rects.push_back(r);
        }
        return rects;
    }
    // The rows stand where they stood (to a rounding of the scrolled positions).
    void ExpectRowsUnmoved(const std::vector<Rect>& before, const std::string& where) {
        std::vector<Rect> now = RowRects();
        for (int i = 0; i < kRowCount; ++i) {
            EXPECT_FLOAT_EQ(now[i].h, before[i].h) << where << ": row " << i;
            EXPECT_NEAR(now[i].y, before[i].y, 0.01f) << where << ": row " << i;
        }
    }
};

TEST_F(LongPagePicturesTest, RowsFarFromTheViewLetTheirPicturesGoAndGetThemBackWhenNear) {
    PageManager& m = Open("long");
    const Color emptyLook = Row(kRowCount - 2).image->color;
    WaitForPictures();
    ASSERT_TRUE(app.RunUntil([&] { return NearRowsHavePictures(); }));
    ExpectPicturesOnlyNearTheView("opened");
    // Without its picture a row looks as before it came.
    EXPECT_EQ(Row(kRowCount - 2).image->color, emptyLook);
    EXPECT_NE(Row(0).image->color, emptyLook);
    // Far rows keep the height their picture gave them: as tall as a row that shows one.
    const std::vector<Rect> rects = RowRects();
    EXPECT_FLOAT_EQ(rects[kRowCount - 2].h, rects[0].h);
    PageComponentSetup& pair = Row(kRowCount - 1);
    EXPECT_FALSE(pair.image->sprite || pair.image2->sprite);
    EXPECT_TRUE(pair.secondHalf->activeSelf()) << "the pair keeps both halves standing";
    const float maxOffset = m.scrollView->MaxOffset();

    // Scrolled to the end: the last rows come back, decoded again; the first rows let go.
    std::uint64_t decodes = PictureLoader::DecodeCount();
    m.scrollView->SetOffset(maxOffset);
    app.Frames(1);
    EXPECT_FALSE(Row(0).image->sprite) << "let go in the frame the row went far";
    ASSERT_TRUE(app.RunUntil([&] { return NearRowsHavePictures(); }));
    app.Frames(1);
    ExpectPicturesOnlyNearTheView("at the end");
    ASSERT_TRUE(pair.image2->sprite);
    EXPECT_EQ(pair.image2->sprite->source, Root() + "images/right.png");
    EXPECT_GT(PictureLoader::DecodeCount(), decodes);
    // No row changed its height, so the list did not move under the reader.
    ExpectRowsUnmoved(rects, "at the end");
    EXPECT_FLOAT_EQ(m.scrollView->MaxOffset(), maxOffset);
    EXPECT_FLOAT_EQ(m.scrollView->offset(), maxOffset);

    // And back at the top, the first rows show their pictures again.
    m.scrollView->SetOffset(0);
    app.Frames(1);
    ASSERT_TRUE(app.RunUntil([&] { return NearRowsHavePictures(); }));
    app.Frames(1);
    ExpectPicturesOnlyNearTheView("back at the top");
    ExpectRowsUnmoved(rects, "back at the top");
}

TEST_F(LongPagePicturesTest, APageOpenedAtASearchHitFarDownShowsThePicturesAroundIt) {
    SV::openAtRow = 30;
    PageManager& m = Open("long");
    WaitForPictures();
    app.Frames(1);
    // Rows that went far during the first load come back now that the view stands at the hit.
    ASSERT_TRUE(app.RunUntil([&] { return NearRowsHavePictures(); }));
    app.Frames(1);
    // The hit's row at the top of the view, with its picture; the first rows far above have
    // let theirs go.
    const float rowTop = Row(30).element().WorldRect().y - m.scrollContent->WorldRect().y;
    EXPECT_NEAR(m.scrollView->offset() * app.loop().UnitScale(), rowTop, 0.01f);
    ExpectPicturesOnlyNearTheView("at the hit");
    EXPECT_TRUE(Row(30).image->sprite);
    EXPECT_FALSE(Row(0).image->sprite);
}

// A row that lets its picture go shows its place's look again, in the theme of that moment:
// the picture itself is never tinted by the theme.
TEST(PagePictureLook, ADroppedPictureLeavesThePlaceholderOfTheThemeInUse) {
    struct LightAfterwards {
        ~LightAfterwards() { ui::SetThemeKind(ui::ThemeKind::Light); }
    } lightAfterwards;
    Element row("Row#0");
    auto& setup = row.Add<PageComponentSetup>();
    setup.image = &row.AddChild("image").Add<Image>(palette::kPlaceholder);
    auto picture = std::make_shared<Picture>();
    picture->width = picture->height = 2;
    picture->rgba.assign(16, 200);

    setup.BringBackPictures(picture, nullptr);
    EXPECT_EQ(setup.image->role, ColorRole::None);
    EXPECT_EQ(setup.image->color, Color::Rgb(0xffffff));
    ui::SetThemeKind(ui::ThemeKind::Dark);
    RecolourTree(row);
    EXPECT_EQ(setup.image->color, Color::Rgb(0xffffff)) << "a picture keeps its colours";
    setup.DropPictures();
    EXPECT_EQ(setup.image->color, ThemeColor(ColorRole::Placeholder, ui::ThemeKind::Dark));
    EXPECT_EQ(setup.image->role, ColorRole::Placeholder);
    ui::SetThemeKind(ui::ThemeKind::Light);
    RecolourTree(row);
    EXPECT_EQ(setup.image->color, ThemeColor(ColorRole::Placeholder, ui::ThemeKind::Light));
}

}  // namespace
}  // namespace vireon
