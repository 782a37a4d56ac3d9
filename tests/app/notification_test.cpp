// The notification box's timing: six seconds of full opacity, then 0.05 alpha per frame until
// hidden; a new message restores full opacity without cancelling earlier fades.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/app_services.h"
#include "core/message_placement.h"
#include "core/notification_manager.h"
#include "core/static_variables.h"
#include "platform/storage/preferences.h"
#include "platform/ui/graphics.h"
#include "platform/ui/widgets.h"
#include "screens/ui_kit.h"
#include "support/app_harness.h"

namespace vireon {
namespace {

class NotificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.Load("LoginPage");
        box = StaticVariables::notificationBox.get();
        ASSERT_NE(box, nullptr);
        manager = box->Get<NotificationManager>();
        ASSERT_NE(manager, nullptr);
    }
    float Alpha() const { return manager->fadeColor.a; }
    testing::AppHarness app;
    Element* box = nullptr;
    NotificationManager* manager = nullptr;
};

// At 60 frames a second: the fade starts in the 360th frame after the message (6 s), takes
// 0.05 of alpha in each of the next 20 frames, and the 21st frame finds it at zero and hides the
// box.
TEST_F(NotificationTest, ShowsSixSecondsThenFadesInTwentyFrames) {
    StaticVariables::ShowToastMessage("Opening guide");
    EXPECT_TRUE(box->activeSelf());
    EXPECT_EQ(manager->notificationText->text, "Opening guide");
    const std::uint64_t shownAfter = app.loop().clock().FrameCount();
    auto framesSinceMessage = [&] {
        return static_cast<int>(app.loop().clock().FrameCount() - shownAfter);
    };
    while (!manager->isFading && framesSinceMessage() < 1000)
        app.Frames(1);
    EXPECT_EQ(framesSinceMessage(), 360) << "the fade starts six seconds after the message";
    EXPECT_FLOAT_EQ(Alpha(), 1.f);
    for (int step = 1; step <= 20; ++step) {
        app.Frames(1);
        SCOPED_TRACE(step);
        EXPECT_NEAR(Alpha(), 1.f - 0.05f * step, 1e-5f);
        EXPECT_NEAR(manager->fadeTextColor.a, 1.f - 0.05f * step, 1e-5f);
        EXPECT_TRUE(box->activeSelf());
    }
    app.Frames(1);
    EXPECT_FALSE(box->activeSelf()) << "hidden in the 21st frame of the fade";
    EXPECT_EQ(framesSinceMessage(), 381);
    EXPECT_TRUE(manager->isFading) << "stays set until the next message";
}

TEST_F(NotificationTest, ASecondMessageRestoresOpacityAndTheEarliestDelayStillFades) {
    StaticVariables::ShowToastMessage("first");
    app.RunFor(4.0);
    StaticVariables::ShowToastMessage("second");
    EXPECT_EQ(manager->notificationText->text, "second");
    app.RunFor(2.1);  // six seconds after the first message
    EXPECT_TRUE(manager->isFading);
    app.Frames(5);
    EXPECT_LT(Alpha(), 1.f);
    StaticVariables::ShowToastMessage("third");  // during the fade
    EXPECT_FALSE(manager->isFading);
    EXPECT_FLOAT_EQ(Alpha(), 1.f);
    EXPECT_FLOAT_EQ(manager->fadeTextColor.a, 1.f);
    app.RunFor(4.0);  // the second message's delay ends
    EXPECT_TRUE(manager->isFading);
}

TEST_F(NotificationTest, BoxGrowsWithTheTextButNotBelowItsMinimum) {
    StaticVariables::ShowToastMessage("");
    app.Frames(2);
    EXPECT_FLOAT_EQ(box->rect().sizeDelta.y, 150.f);
    StaticVariables::ShowToastMessage("one\ntwo\nthree\nfour\nfive");
    app.Frames(2);
    EXPECT_GT(box->rect().sizeDelta.y, 150.f);
}

// Above the bottom edge: the serial label and field under the header stay readable while the
// message about them shows.
TEST_F(NotificationTest, TheBoxShowsAboveTheBottomEdgeFromItsFirstFrame) {
    const float bottom = 1920 - MessagePlacement::kBottomMargin;
    StaticVariables::ShowToastMessage("Offline-versiota / internetyhteyttä ei ole saatavilla.");
    // Placed as it is shown, before any frame: its first frame is drawn in place.
    EXPECT_FLOAT_EQ(box->rect().position.y + box->rect().sizeDelta.y, bottom);
    app.Frames(1);
    Rect r = box->WorldRect();
    EXPECT_FLOAT_EQ(r.y + r.h, bottom);
    Rect field = app.Get("SerialRow").WorldRect();
    EXPECT_GT(r.y, field.y + field.h);
}

}  // namespace

// A screen 1080 units wide as the phone is: a field (1600..1750) with its label above it and a
// button (1780..1880) near the bottom; with `wall`, a large button over the rest (230..1500),
// so that no band of the screen is clear of every control.
class MessagePlacementTest : public ::testing::Test {
protected:
    void Open(bool wall) {
        app.loop().RegisterScreen("Bottom", [wall] {
            auto root = ui::ScreenRoot();
            auto place = [](Element& e, float y, float h) {
                ui::Place(e, {0, 0}, {90, y}, {900, h}, {0, 0});
            };
            if (wall)
                place(ui::SecondaryButton(*root, "Wall", "").button.element(), 230, 1270);
            Element& label = root->AddChild("FieldLabel");
            label.Add<Text>("Serial", 40);
            place(label, 1540, 55);
            place(ui::TextInput(*root, "field", "").field.element(), 1600, 150);
            place(ui::PrimaryButton(*root, "Pressed", "").button.element(), 1780, 100);
            ui::NotificationBox(*root, 230);
            return root;
        });
        app.Load("Bottom");
        app.Frames(1);
        box = app.Find("NotificationBox");
        StaticVariables::notificationBox = box;
    }
    float BoxBottom() { return box->rect().position.y + box->rect().sizeDelta.y; }
    testing::AppHarness app{false};
    Element* box = nullptr;
};

constexpr float kBottom = 1920 - MessagePlacement::kBottomMargin;
constexpr float kGap = MessagePlacement::kGap;

// With room: the lowest band clear of every control, so the field, the button and the label
// of a field in use all stay in sight.
TEST_F(MessagePlacementTest, WithRoomTheBoxKeepsClearOfEveryControl) {
    Open(false);
    StaticVariables::ShowToastMessage("message");
    EXPECT_FLOAT_EQ(BoxBottom(), 1600 - kGap) << "above the field and the button";
    app.Tap("field");
    ASSERT_TRUE(app.Get("field").Get<InputField>()->focused());
    app.Frames(1);
    EXPECT_FLOAT_EQ(BoxBottom(), 1600 - MessagePlacement::kLabelReach - kGap)
        << "and above the label of the field being edited";
}

// Without a band clear of every control: clear at least of the field in use with its label and
// of the control pressed last; where not even that fits, at the bottom. The box takes no taps:
// what it covers stays pressable.
TEST_F(MessagePlacementTest, WithoutRoomTheBoxKeepsClearOfWhatIsInUse) {
    Open(true);
    StaticVariables::ShowToastMessage("message");
    const float height = box->rect().sizeDelta.y;
    // Every place covers some: least (the top 50 of the field) right under the wall; at the
    // bottom it would cover the field's lower 100 and the button's top.
    EXPECT_FLOAT_EQ(BoxBottom(), 1500 + height) << "nothing in use: over the least";
    app.Tap("Pressed");
    StaticVariables::ShowToastMessage("message");
    EXPECT_FLOAT_EQ(BoxBottom(), 1500 + height) << "still clear of the button pressed last";
    app.Tap("field");
    app.Frames(1);
    EXPECT_FLOAT_EQ(BoxBottom(), 1600 - MessagePlacement::kLabelReach - kGap)
        << "above the field being edited and its label";
    app.Get("field").Get<InputField>()->EndEdit();
    app.Frames(1);
    EXPECT_FLOAT_EQ(BoxBottom(), 1600 - kGap) << "it follows: the field is the last pressed";
    // A bar the screen keeps clear from under the header to the bottom leaves no room at all.
    Element& bar = app.Get("FieldLabel");
    box->Get<MessagePlacement>()->keepClear.emplace_back(&bar);
    ui::Place(bar, {0, 0}, {90, 200}, {900, 1720}, {0, 0});
    app.Frames(1);
    EXPECT_FLOAT_EQ(BoxBottom(), kBottom);

    // The box lies over the field now; a tap there reaches the field.
    Rect r = box->WorldRect();
    ASSERT_TRUE(app.Get("field").WorldRect().Contains(r.Center()));
    for (auto type : {InputEvent::Type::PointerDown, InputEvent::Type::PointerUp}) {
        InputEvent ev;
        ev.type = type;
        ev.position = r.Center();
        app.loop().InjectEvent(ev);
        app.Frames(1);
    }
    EXPECT_TRUE(app.Get("field").Get<InputField>()->focused());
}

// The toast keeps clear of the screen's notification box too. The box lies over the top of the
// field (1500..1650); under it the toast covers less than above it, over the wall.
TEST_F(MessagePlacementTest, TheToastKeepsClearOfTheNotificationBox) {
    Open(true);
    StaticVariables::ShowToastMessage("message");
    StaticVariables::ShowAndroidToastMessage("toast");
    app.Frames(1);
    Element& toast = app.Get("Toast");
    ASSERT_TRUE(toast.activeSelf());
    Rect t = toast.WorldRect();
    Rect b = box->WorldRect();
    EXPECT_FLOAT_EQ(t.y + t.h, kBottom) << "under the box, at the bottom";
    EXPECT_GE(t.y, b.y + b.h + kGap);
    // With the button at the bottom pressed there is no room under the box: above it.
    app.Tap("Pressed");
    t = toast.WorldRect();
    EXPECT_FLOAT_EQ(t.y + t.h, box->WorldRect().y - kGap);
}

// A screen of three labelled controls from under the header down, 20 apart, the first with a
// small one in it: no band is clear of them; the toast is a line or two high.
TEST_F(MessagePlacementTest, AToastNamingAControlLeavesItInSight) {
    app.loop().RegisterScreen("Menu", [] {
        auto root = ui::ScreenRoot();
        auto entry = [](Element& parent, const char* name, const char* label, Vec2 at, Vec2 size) {
            auto parts = ui::SecondaryButton(parent, name, "");
            parts.label.text = label;
            ui::Place(parts.button.element(), {0, 0}, at, size, {0, 0});
            return &parts.button.element();
        };
        Element* cabinView = entry(*root, "CabinView", "Cabin view", {90, 230}, {900, 1390});
        entry(*cabinView, "Help", "Help", {20, 20}, {200, 100});
        entry(*root, "SyncAgain", "Sync again", {90, 1640}, {900, 120});
        entry(*root, "Guide", "Guide", {90, 1780}, {900, 120});
        return root;
    });
    app.Load("Menu");
    struct Case {
        const char* message;
        float bottom;
    };
    // Under "Cabin view" or at the bottom the toast covers as much; of the two the bottom, over
    // "Sync again" when the toast does not name it. The label of a control inside another names
    // that one only.
    for (const Case& c : {
             Case{"Sync cancelled; sync again for the rest.", 1640 - kGap},
             Case{"Done.", kBottom},
             Case{"Help: sync again.", 1640 - kGap},
         }) {
        SCOPED_TRACE(c.message);
        StaticVariables::ShowAndroidToastMessage(c.message);
        app.Frames(1);
        Rect t = app.Get("Toast").WorldRect();
        EXPECT_FLOAT_EQ(t.y + t.h, c.bottom);
    }
}

// The toast outlives its screen: on the next it is placed over that screen's controls before
// the screen is first drawn, not left where the last one's controls let it be.
TEST_F(MessagePlacementTest, TheToastIsPlacedForTheNextScreenBeforeItIsDrawn) {
    app.loop().RegisterScreen("Low", [] {
        auto root = ui::ScreenRoot();
        ui::Place(ui::PrimaryButton(*root, "Low", "").button.element(), {0, 0}, {90, 1700},
                  {900, 180}, {0, 0});
        return root;
    });
    app.loop().RegisterScreen("Empty", [] { return ui::ScreenRoot(); });
    app.Load("Low");
    StaticVariables::ShowAndroidToastMessage("toast");
    app.Frames(1);
    Element& toast = app.Get("Toast");
    EXPECT_FLOAT_EQ(toast.WorldRect().y + toast.WorldRect().h, 1700 - kGap);
    // The frame that loads the next screen ends with it laid out, to be drawn as it is.
    app.Load("Empty");
    ASSERT_EQ(app.loop().CurrentScreenName(), "Empty");
    EXPECT_FLOAT_EQ(toast.WorldRect().y + toast.WorldRect().h, kBottom);
}

TEST(MessagePlacementFreeTop, TheLowestFreeBandThatHoldsTheBox) {
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> blocked;
        std::optional<float> top;
    };
    // A canvas 1000 high, the box 100 high, at most 200 from the top, 50 above the bottom edge,
    // bands widened by 10: the lowest place is 850..950.
    for (const Case& c : {
             Case{"Nothing", {}, 850},
             Case{"BelowTheLowestPlace", {{960, 1000}}, 850},
             Case{"AtTheBottom", {{900, 980}}, 790},
             Case{"TwoBandsWithAGapTooSmall", {{700, 740}, {820, 900}}, 590},
             Case{"AGapJustLargeEnough", {{600, 690}, {810, 900}}, 700},
             // One band inside another: the free place is above the outer one.
             Case{"OverlappingBands", {{600, 900}, {650, 700}}, 490},
             Case{"NoRoomUnderTheHeader", {{250, 960}}, std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MessagePlacement::FreeTop(1000, 100, 200, 50, 10, c.blocked), c.top);
    }
}

TEST(MessagePlacementLeastCoveredTop, TheLeastCoveredPlaceClearOfTheKeptBands) {
    using Shown = MessagePlacement::Shown;
    struct Case {
        const char* name;
        float minTop;
        std::vector<std::pair<float, float>> blocked;
        std::vector<Shown> shown;
        std::optional<float> top;
    };
    // The canvas and box of the free-band cases: the box 100 high, tops from minTop to 850.
    for (const Case& c : {
             Case{"NothingShown", 200, {}, {}, 850},
             Case{"AboveAControlAtTheBottom", 200, {}, {{800, 1000, 900}}, 700},
             // Any place between two controls 20 apart covers 80 of them; of those the lowest,
             // right under the upper one; at the bottom the box would cover 100 of the lowest.
             Case{"EqualPlacesTheLowest",
                  200,
                  {},
                  {{200, 500, 900}, {520, 800, 900}, {820, 1000, 900}},
                  800},
             // Around a gap of 50 every place covers 50 of a control: the least area is over
             // the narrow one above it, not the wide one below.
             Case{"TheLeastArea", 200, {}, {{200, 550, 100}, {600, 1000, 900}}, 500},
             // The place the least covering is kept clear of (830..910 widened): above that band.
             Case{"ClearOfTheKeptBands",
                  200,
                  {{840, 900}},
                  {{650, 800, 900}, {900, 1000, 900}},
                  550},
             // Above the control under the header would cover nothing, but that is the header.
             Case{"NeverAboveTheTopAllowed", 250, {}, {{300, 1000, 900}}, 250},
             Case{
                 "NoPlaceClearOfTheKeptBands", 200, {{250, 960}}, {{200, 1000, 900}}, std::nullopt},
             Case{"NoPlaceUnderTheHeader", 900, {}, {}, std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            MessagePlacement::LeastCoveredTop(1000, 100, c.minTop, 50, 10, c.blocked, c.shown),
            c.top);
    }
}

TEST(MessagePlacementNames, AControlIsNamedByItsLabelAsWholeWords) {
    struct Case {
        const char* message;
        const char* label;
        bool named;
    };
    for (const Case& c : {
             Case{"Sync cancelled. What was complete is kept; sync again for the rest.",
                  "Sync again", true},
             Case{"Press Open.", "open", true},
             Case{"Opening guide", "Open", false},
             Case{"Resync again", "sync again", false},
             Case{"Open", " Open\n", true},
             Case{"Anything", "", false},
             Case{"Anything", " ", false},
             // Letters beyond ASCII are letters: "Sök" is no word of "Sökning".
             Case{"Sök igen.", "Sök", true},
             Case{"Sökning pågår", "Sök", false},
             Case{"Hyvä", "Hyv", false},
         }) {
        SCOPED_TRACE(std::string(c.message) + " / " + c.label);
        EXPECT_EQ(MessagePlacement::Names(c.message, c.label), c.named);
    }
}

namespace {

// The app state's box goes with its screen: a message that comes later, on a screen without
// a box of its own, goes nowhere.
TEST(NotificationWithoutBox, AMessageAfterTheBoxsScreenIsGoneIsDropped) {
    testing::AppHarness app;
    app.Load("LoginPage");
    ASSERT_TRUE(StaticVariables::notificationBox);
    app.Load("CabinLogin");
    EXPECT_EQ(StaticVariables::notificationBox.get(), nullptr);
    StaticVariables::ShowToastMessage("too late");
    app.Frames(1);
}

TEST(NotificationWithoutBox, MessageIsDroppedWhenTheScreenHasNone) {
    testing::AppHarness app;
    app.Load("LoginPage");
    Element& shownBox = app.Get("NotificationBox");
    // The screen has a box element, but the app state names none: the message goes nowhere.
    StaticVariables::notificationBox = nullptr;
    StaticVariables::ShowToastMessage("nobody sees this");
    app.Frames(1);
    EXPECT_FALSE(shownBox.activeSelf());
    EXPECT_EQ(shownBox.Get<NotificationManager>()->notificationText->text, "");
}

}  // namespace
}  // namespace vireon

namespace vireon {
namespace {

// The toast's overlay outlives screen changes: a toast shown after two changes is drawn.
TEST(ToastAcrossScreens, ShowsAfterScreenChanges) {
    testing::AppHarness app;
    app.Load("LoginPage");
    app.Load("InfoPage");
    app.Load("LoginPage");
    StaticVariables::ShowAndroidToastMessage("still here");
    app.Frames(1);
    Element* toast = app.Find("ToastText");
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(toast->ActiveInHierarchy());
    EXPECT_EQ(toast->Get<Text>()->text, "still here");
}

}  // namespace
}  // namespace vireon
