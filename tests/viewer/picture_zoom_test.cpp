// Where a zoomed and panned picture is drawn: fitted, zoom about a point, its limits, the
// edges that panning cannot pass, the double tap's toggle and a resized view.
#include "viewer/picture_zoom.h"

#include <gtest/gtest.h>

namespace vireon {
namespace {

std::string Show(const Rect& r) {
    return "{" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) +
           ", " + std::to_string(r.h) + "}";
}

::testing::AssertionResult Same(const Rect& got, const Rect& want) {
    auto near = [](float a, float b) { return std::abs(a - b) < 0.01f; };
    if (near(got.x, want.x) && near(got.y, want.y) && near(got.w, want.w) && near(got.h, want.h))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Show(got) << " is not " << Show(want);
}

// A 1000 x 2000 portrait view and a 4:3 landscape photo: fitted, it is 1000 x 750, centred.
constexpr Vec2 kView{1000, 2000};
constexpr Vec2 kPhoto{4000, 3000};

TEST(PictureZoomTest, StepsFromFitted) {
    struct Step {
        const char* what;
        void (*apply)(PictureZoom&);
        float zoom;
        Rect drawn;
    } steps[] = {
        {"fitted", [](PictureZoom&) {}, 1, {0, 625, 1000, 750}},
        // Twice as close about the view's centre: 2000 x 1500 around the same centre.
        {"zoom 2 at the centre",
         [](PictureZoom& z) {
             z.ZoomAt(2, {500, 1000});
         },
         2,
         {-500, 250, 2000, 1500}},
        // About the top left corner of the fitted photo: across, that point stays where it
        // was; down, the photo is still shorter than the view and stays centred.
        {"zoom 2 at a corner",
         [](PictureZoom& z) {
             z.ZoomAt(2, {0, 625});
         },
         2,
         {0, 625 - 375, 2000, 1500}},
        // Past 4x it stops at 4x; below fitted it stops at fitted.
        {"zoom 10",
         [](PictureZoom& z) {
             z.ZoomAt(10, {500, 1000});
         },
         4,
         {-1500, -500, 4000, 3000}},
        {"zoom out",
         [](PictureZoom& z) {
             z.ZoomAt(0.1f, {0, 0});
         },
         1,
         {0, 625, 1000, 750}},
        // Fitted, it cannot be moved: it is smaller than the view down and as wide across.
        {"pan fitted",
         [](PictureZoom& z) {
             z.PanBy({300, 400});
         },
         1,
         {0, 625, 1000, 750}},
        // At 2x: 2000 wide in a 1000 view moves 500 each way at most; 1500 tall in 2000 stays
        // centred.
        {"pan within",
         [](PictureZoom& z) {
             z.ZoomAt(2, {500, 1000}), z.PanBy({200, 300});
         },
         2,
         {-300, 250, 2000, 1500}},
        {"pan to the edge",
         [](PictureZoom& z) {
             z.ZoomAt(2, {500, 1000}), z.PanBy({900, 0});
         },
         2,
         {0, 250, 2000, 1500}},
        {"pan past the other edge",
         [](PictureZoom& z) {
             z.ZoomAt(2, {500, 1000}), z.PanBy({-5000, 0});
         },
         2,
         {-1000, 250, 2000, 1500}},
        // At 4x it is taller than the view too: down it stops at its edges as well.
        {"pan down at 4x",
         [](PictureZoom& z) {
             z.ZoomAt(4, {500, 1000}), z.PanBy({0, 5000});
         },
         4,
         {-1500, 0, 4000, 3000}},
        // The double tap: fitted to 2x about the tap, then back to fitted from anywhere.
        {"double tap",
         [](PictureZoom& z) {
             z.ToggleAt({250, 1000});
         },
         2,
         {-250, 250, 2000, 1500}},
        {"double tap twice",
         [](PictureZoom& z) {
             z.ToggleAt({250, 1000}), z.ToggleAt({9, 9});
         },
         1,
         {0, 625, 1000, 750}},
        {"double tap at 3x",
         [](PictureZoom& z) {
             z.ZoomAt(3, {500, 1000}), z.ToggleAt({500, 1000});
         },
         1,
         {0, 625, 1000, 750}},
        // A wheel's small steps add up: 1.25 four times is 2.44.
        {"four wheel notches",
         [](PictureZoom& z) {
             for (int i = 0; i < 4; ++i)
                 z.ZoomAt(1.25f, {500, 1000});
         },
         2.4414f,
         {-720.7f, 84.47f, 2441.4f, 1831.05f}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        PictureZoom zoom;
        zoom.Reset(kView, kPhoto);
        step.apply(zoom);
        EXPECT_NEAR(zoom.zoom(), step.zoom, 1e-3);
        EXPECT_TRUE(Same(zoom.PictureRect(), step.drawn));
    }
}

TEST(PictureZoomTest, ATurnedScreenKeepsTheZoomAndTheMiddle) {
    PictureZoom zoom;
    zoom.Reset(kView, kPhoto);
    zoom.ZoomAt(2, {500, 1000});
    zoom.PanBy({-200, 0});  // the view's middle shows the photo at x = 1200 of 2000
    zoom.Resize({2000, 1000});
    // Fitted in 2000 x 1000 the photo is 1333 x 1000; at 2x 2667 x 2000, with the same point
    // of it (0.6 across, 0.5 down) in the middle of the view.
    EXPECT_NEAR(zoom.zoom(), 2, 1e-6);
    Rect r = zoom.PictureRect();
    EXPECT_NEAR(r.w, 2666.67f, 0.01f);
    EXPECT_NEAR(1000 - r.x, 0.6f * r.w, 0.01f);
    EXPECT_NEAR(500 - r.y, 0.5f * r.h, 0.01f);
}

TEST(PictureZoomTest, NoPictureDrawsNothing) {
    PictureZoom zoom;
    zoom.Reset(kView, {0, 0});
    zoom.ZoomAt(2, {10, 10});
    zoom.PanBy({10, 10});
    EXPECT_EQ(zoom.PictureRect().w, 0);
    EXPECT_EQ(zoom.PictureRect().h, 0);
}

}  // namespace
}  // namespace vireon
