// The event system as fingers use it: a click needs the release over the pressed element, a
// press that moves further than the drag threshold becomes a drag of the nearest drag handler
// (a button inside a scroll view scrolls instead of firing), and each finger is its own press.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/element.h"
#include "platform/ui/event_system.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/widgets.h"
#include "support/app_harness.h"

namespace vireon {
namespace {

std::map<std::string, int> gClicks;
std::vector<std::string> gClickOrder;

// Top-left anchored at (x, y) with the given size, in screen pixels (1080 wide: one unit a pixel).
void PlaceAt(Element& e, float x, float y, float w, float h) {
    e.rect() = {{0, 0}, {0, 0}, {0, 0}, {x, y}, {w, h}, {1, 1}};
}

void MakeButton(Element& e) {
    e.Add<Image>();
    std::string name = e.name();
    e.Add<Button>().AddListener([name] {
        ++gClicks[name];
        gClickOrder.push_back(name);
    });
}

// Small: 20x20 at (100, 100). Wide: 200x100 at (300, 100). Other: 200x100 at (600, 100).
// A scroll view over y 600..1200 whose first row (200 high) is the button RowButton. Cover, a
// hidden panel over Wide and Other (200..900 by 50..250), takes touches once shown.
std::unique_ptr<Element> BuildScreen() {
    auto root = std::make_unique<Element>("Root");
    root->rect() = {{0, 0}, {1, 1}, {0, 0}, {0, 0}, {0, 0}, {1, 1}};
    for (auto [name, x, w, h] :
         {std::tuple{"Small", 100.f, 20.f, 20.f}, std::tuple{"Wide", 300.f, 200.f, 100.f},
          std::tuple{"Other", 600.f, 200.f, 100.f}}) {
        Element& button = root->AddChild(name);
        PlaceAt(button, x, 100, w, h);
        MakeButton(button);
    }
    Element& viewport = root->AddChild("Viewport");
    PlaceAt(viewport, 0, 600, 1080, 600);
    viewport.Add<Image>();
    viewport.Add<Mask>();
    auto& scroll = viewport.Add<ScrollView>();
    Element& content = viewport.AddChild("Content");
    content.Add<VerticalLayoutGroup>().fitContent = true;
    for (int i = 0; i < 10; ++i) {
        Element& row = content.AddChild(i == 0 ? "RowButton" : "Row#" + std::to_string(i));
        row.Add<LayoutElement>(-1, 200);
        if (i == 0)
            MakeButton(row);
        else
            row.Add<Image>();
    }
    scroll.content = &content;
    Element& cover = root->AddChild("Cover");
    PlaceAt(cover, 200, 50, 700, 200);
    cover.Add<Image>();
    cover.SetActive(false);
    return root;
}

struct Step {
    InputEvent::Type type;
    int finger;
    float x;
    float y;
};

struct Gesture {
    const char* name;
    std::vector<Step> steps;  // one frame each
    std::map<std::string, int> clicks;
    float offsetBeforeRelease;  // the scroll view's offset before the last step
};

void PrintTo(const Gesture& g, std::ostream* out) {
    *out << g.name;
}

constexpr auto kDown = InputEvent::Type::PointerDown;
constexpr auto kMove = InputEvent::Type::PointerMove;
constexpr auto kUp = InputEvent::Type::PointerUp;

class EventSystemTest : public ::testing::TestWithParam<Gesture> {};

TEST_P(EventSystemTest, ClicksAndDragsGoWhereTheFingersSay) {
    gClicks.clear();
    testing::AppHarness app(false);
    app.loop().RegisterScreen("Events", BuildScreen);
    app.Load("Events");
    app.Frames(1);
    ASSERT_FLOAT_EQ(app.loop().events().dragThreshold, 12.f);
    auto* scroll = app.Find("Viewport")->Get<ScrollView>();
    const Gesture& g = GetParam();
    for (std::size_t i = 0; i < g.steps.size(); ++i) {
        if (i + 1 == g.steps.size()) {
            EXPECT_FLOAT_EQ(scroll->offset(), g.offsetBeforeRelease);
        }
        InputEvent ev;
        ev.type = g.steps[i].type;
        ev.touchId = g.steps[i].finger;
        ev.position = {g.steps[i].x, g.steps[i].y};
        app.loop().InjectEvent(ev);
        app.Frames(1);
    }
    EXPECT_EQ(gClicks, g.clicks);
}

INSTANTIATE_TEST_SUITE_P(
    Gestures, EventSystemTest,
    ::testing::Values(
        Gesture{"TapOnTheButton", {{kDown, 0, 400, 150}, {kUp, 0, 400, 150}}, {{"Wide", 1}}, 0},
        // 11 pixels: no drag yet, but the finger left the 20-pixel button.
        Gesture{
            "ReleasedOffTheButtonWithoutADrag", {{kDown, 0, 110, 110}, {kUp, 0, 121, 110}}, {}, 0},
        Gesture{"ReleasedOverAnotherButton", {{kDown, 0, 400, 150}, {kUp, 0, 700, 150}}, {}, 0},
        // 12 pixels is not beyond the threshold: the button in the scroll view still fires.
        Gesture{"ButtonInAScrollViewMovedUpToTheThreshold",
                {{kDown, 0, 540, 700}, {kMove, 0, 540, 688}, {kUp, 0, 540, 688}},
                {{"RowButton", 1}},
                0},
        // 13 pixels: the scroll view takes the drag; the next 20 pixels scroll it.
        Gesture{
            "ButtonInAScrollViewMovedBeyondTheThreshold",
            {{kDown, 0, 540, 700}, {kMove, 0, 540, 687}, {kMove, 0, 540, 667}, {kUp, 0, 540, 667}},
            {},
            20},
        Gesture{
            "TwoFingersOnTwoButtons",
            {{kDown, 1, 400, 150}, {kDown, 2, 700, 150}, {kUp, 2, 700, 150}, {kUp, 1, 400, 150}},
            {{"Other", 1}, {"Wide", 1}},
            0},
        // The second finger is released over the first one's button: that is not its press.
        Gesture{"ASecondFingerCannotFinishTheFirstOnesPress",
                {{kDown, 1, 400, 150},
                 {kDown, 2, 1000, 1500},
                 {kUp, 2, 400, 150},
                 {kUp, 1, 1000, 1500}},
                {},
                0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vireon

namespace vireon {
namespace {

// With a least touch size, a button drawn smaller takes touches that far round its centre, and
// only a button or toggle does; the drawn rectangle of a larger one is its touch area.
TEST(EventSystemTouchArea, SmallButtonsTakeTouchesRoundThemselves) {
    testing::AppHarness app(false);
    app.loop().RegisterScreen("Events", BuildScreen);
    app.Load("Events");
    app.Frames(1);
    EventSystem& events = app.loop().events();
    Element& root = *app.loop().root();
    struct Row {
        float minTouch;
        Vec2 point;
        const char* expected;  // "" for no element
    };
    // Small is 20x20 at (100, 100), its centre (110, 110); Wide is 200x100 at (300, 100).
    for (const Row& row : {
             Row{0, {110, 110}, "Small"}, Row{0, {85, 110}, ""},
             Row{60, {85, 110}, "Small"},  // 25 left of the centre: inside 60 round it
             Row{60, {79, 110}, ""},       // 31 left: outside
             Row{60, {110, 139}, "Small"}, Row{60, {110, 141}, ""},
             Row{150, {400, 95}, "Wide"},  // 100 high, grown to 150: 25 above it counts
             Row{150, {400, 70}, ""}, Row{150, {505, 150}, ""},  // its width of 200 stays
         }) {
        events.minTouchSize = row.minTouch;
        Element* hit = events.Raycast(root, row.point);
        EXPECT_EQ(hit ? hit->name() : "", row.expected)
            << row.minTouch << " at " << row.point.x << "," << row.point.y;
    }
}

}  // namespace
}  // namespace vireon

namespace vireon {
namespace {

// Presses and releases that arrive together, as a touchpad tap or a tap during a slow frame
// gives them: each press is delivered, in order.
TEST(EventSystemQuickPresses, APressAndReleaseInOneFrameClick) {
    gClicks.clear();
    gClickOrder.clear();
    testing::AppHarness app(false);
    app.loop().RegisterScreen("Events", BuildScreen);
    app.Load("Events");
    app.Frames(1);
    auto inject = [&](InputEvent::Type type, float x, float y) {
        InputEvent ev;
        ev.type = type;
        ev.position = {x, y};
        app.loop().InjectEvent(ev);
    };
    inject(kDown, 400, 150);
    inject(kUp, 400, 150);
    inject(kDown, 700, 150);
    inject(kUp, 700, 150);
    app.Frames(1);
    EXPECT_TRUE(gClickOrder.empty());  // the first press is down, not yet up
    app.Frames(1);
    EXPECT_EQ(gClickOrder, (std::vector<std::string>{"Wide"}));
    app.Frames(2);
    EXPECT_EQ(gClickOrder, (std::vector<std::string>{"Wide", "Other"}));
}

// What was under the finger when it went down takes the click, also when something appears
// over it before the finger lifts; a press that lands on the cover is the cover's.
TEST(EventSystemQuickPresses, TheControlPressedTakesTheClickWhenCoveredMeanwhile) {
    struct Case {
        const char* name;
        bool coverBeforePress;
        bool hideButtonBeforeRelease;
        Vec2 release;
        int wideClicks;
    };
    for (const Case& c : {
             Case{"CoveredBetween", false, false, {400, 150}, 1},
             Case{"CoveredBefore", true, false, {400, 150}, 0},
             Case{"ReleasedOffTheButton", false, false, {560, 150}, 0},
             Case{"ButtonHiddenBetween", false, true, {400, 150}, 0},
         }) {
        SCOPED_TRACE(c.name);
        gClicks.clear();
        testing::AppHarness app(false);
        app.loop().RegisterScreen("Events", BuildScreen);
        app.Load("Events");
        app.Frames(1);
        Element& cover = app.Get("Cover");
        if (c.coverBeforePress) {
            cover.SetActive(true);
            app.Frames(1);
        }
        InputEvent down;
        down.type = kDown;
        down.position = {400, 150};
        app.loop().InjectEvent(down);
        app.Frames(1);
        // The list arrives in the frame of the press: its panel covers the button.
        cover.SetActive(true);
        if (c.hideButtonBeforeRelease)
            app.Get("Wide").SetActive(false);
        app.Frames(1);
        InputEvent up = down;
        up.type = kUp;
        up.position = c.release;
        app.loop().InjectEvent(up);
        app.Frames(1);
        EXPECT_EQ(gClicks["Wide"], c.wideClicks);
    }
}

}  // namespace
}  // namespace vireon
