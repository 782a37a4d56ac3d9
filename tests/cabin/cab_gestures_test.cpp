// The cabin view's gesture arithmetic with plain numbers.
#include <gtest/gtest.h>

#include "cabin/cab_gestures.h"
#include "core/static_variables.h"

namespace vireon {
namespace {

using cab_gestures::AfterGesture;
constexpr auto L = CurrentPosition::Left;
constexpr auto C = CurrentPosition::Center;
constexpr auto R = CurrentPosition::Right;

TEST(CabGestures, ASwipeNeedsMoreThanATenthOfTheWidthAndMoreAcrossThanDown) {
    EXPECT_EQ(cab_gestures::DragDistance(1080), 108);
    EXPECT_EQ(cab_gestures::DragDistance(1285), 128);  // truncated
    struct Case {
        CurrentPosition from;
        Vec2 first;
        Vec2 last;
        CurrentPosition to;
    };
    const Case cases[] = {
        {C, {600, 900}, {492, 900}, C},   // exactly 108 to the left: no swipe
        {C, {600, 900}, {491, 900}, L},   // 109: a swipe to the left
        {C, {491, 900}, {600, 900}, R},   // to the right
        {C, {600, 900}, {400, 1150}, C},  // more down than across
        {L, {600, 900}, {100, 900}, L},   // already at the left: nothing
        {L, {100, 900}, {600, 900}, C},  {R, {600, 900}, {100, 900}, C},
        {R, {100, 900}, {600, 900}, R},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AfterGesture(c.from, c.first, c.last, 108), c.to)
            << PositionName(c.from) << " " << c.first.x << "->" << c.last.x;
    }
    // Two swipes to the left from the centre stay at the left.
    EXPECT_EQ(AfterGesture(AfterGesture(C, {900, 0}, {100, 0}, 108), {900, 0}, {100, 0}, 108), L);
}

TEST(CabGestures, APanStaysWithinTheScaledPanel) {
    Vec2 half{540, 960};
    // At scale 1 the panel cannot move from the centre.
    EXPECT_EQ(cab_gestures::Pan({540, 960}, {300, -200}, 60, 1.f / 60, 1, half), (Vec2{540, 960}));
    // At scale 2 it moves by the delta (moveSpeed 60 at 60 frames a second) up to one half.
    EXPECT_EQ(cab_gestures::Pan({540, 960}, {30, -20}, 60, 1.f / 60, 2, half), (Vec2{570, 940}));
    EXPECT_EQ(cab_gestures::Pan({1000, 100}, {300, -300}, 60, 1.f / 60, 2, half), (Vec2{1080, 0}));
    // The vertical bound also uses the horizontal scale.
    EXPECT_EQ(cab_gestures::Pan({540, 960}, {0, 2000}, 60, 1.f / 60, 1.5f, half),
              (Vec2{540, 1440}));
}

TEST(CabGestures, PinchingApartZoomsInWithinTheLimits) {
    // Fingers 100 apart a frame ago, 160 now: k = (100 - 160) * 0.5 * 1/60 = -0.5.
    float scale =
        cab_gestures::Zoom(1, {380, 900}, {-30, 0}, {540, 900}, {30, 0}, 0.5f, 1.f / 60, 1, 3);
    EXPECT_FLOAT_EQ(scale, 1.5f);
    // Together again: back down, never below the minimum.
    EXPECT_FLOAT_EQ(
        cab_gestures::Zoom(1.5f, {410, 900}, {30, 0}, {510, 900}, {-30, 0}, 0.5f, 1.f / 60, 1, 3),
        1.0f);
    EXPECT_FLOAT_EQ(
        cab_gestures::Zoom(1.2f, {410, 900}, {30, 0}, {510, 900}, {-30, 0}, 0.5f, 1.f / 60, 1, 3),
        1.0f);
    EXPECT_FLOAT_EQ(
        cab_gestures::Zoom(2.9f, {0, 900}, {-300, 0}, {1000, 900}, {300, 0}, 0.5f, 1.f / 60, 1, 3),
        3.0f);
}

TEST(CabGestures, TheCabinsCentreStaysWhereTheScreenShowsOnlyPicture) {
    // The cabin picture fitted to a 1920 high screen, 4267 wide; half the screen is 540 x 960.
    const Vec2 picture{4267, 1920}, half{540, 960};
    struct Case {
        Vec2 centre;
        float scale;
        Vec2 kept;
    };
    const Case cases[] = {
        // Fitted: across up to the picture's edge, not at all up or down.
        {{3000, 300}, 1, {1593.5f, 0}},
        {{-100, -300}, 1, {-100, 0}},
        // At 2x the screen shows a quarter of the height: 480 of room each way.
        {{0, 700}, 2, {0, 480}},
        {{-2500, -100}, 2, {-1863.5f, -100}},
        // A screen wider than the picture keeps it centred on that axis.
        {{50, 0}, 1, {50, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cab_gestures::ClampCentre(c.centre, c.scale, picture, half), c.kept)
            << c.centre.x << "," << c.centre.y << " at " << c.scale;
    EXPECT_EQ(cab_gestures::ClampCentre({50, 10}, 1, {800, 1920}, half), (Vec2{0, 0}));
}

TEST(CabGestures, ALayoutPictureGrowsToTheScreenHeight) {
    struct Case {
        float height;
        float shownHeight;
    };
    // On a 1920 high screen: 500 is shown 1024 high, 1000 capped at 1920, 2000 kept.
    for (Case c : {Case{500, 1024}, Case{1000, 1920}, Case{2000, 2000}}) {
        auto [w, h] = StaticVariables::ResizeRectTransform(c.height / 2, c.height, 1920);
        EXPECT_FLOAT_EQ(h, c.shownHeight);
        EXPECT_FLOAT_EQ(w, c.shownHeight / 2);  // the aspect kept
    }
}

}  // namespace
}  // namespace vireon
