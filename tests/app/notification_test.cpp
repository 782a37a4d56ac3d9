// The notification box's timing: six seconds of full opacity, then 0.05 alpha per frame until
// hidden; a new message restores full opacity without cancelling earlier fades.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/app_services.h"
#include "core/notification_manager.h"
#include "core/static_variables.h"
#include "platform/storage/preferences.h"
#include "platform/ui/graphics.h"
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

// The box is a display only: a tap on it reaches what lies under it, here the option of the
// language chooser that the box covers.
TEST_F(NotificationTest, TapsGoThroughTheBoxToWhatLiesUnderIt) {
    app.Tap("LanguageButtonClicked");
    ASSERT_TRUE(app.Get("languageSelectionBox").activeSelf());
    StaticVariables::ShowToastMessage("Opening guide");
    app.Frames(1);
    std::string covered, uncovered;
    for (const char* code : {"fi", "sv", "en"}) {
        Vec2 centre = app.Get(std::string("ChangeOption_") + code).WorldRect().Center();
        (box->WorldRect().Contains(centre) ? covered : uncovered) = code;
    }
    ASSERT_FALSE(covered.empty()) << "the box covers no option; the test shows nothing";
    // First another language, so that the covered option's tap has something to change.
    app.Tap("ChangeOption_" + uncovered);
    ASSERT_EQ(AppServices::Prefs().GetString("activeLanguage", ""), uncovered);
    app.Tap("ChangeOption_" + covered);
    EXPECT_TRUE(box->activeSelf());
    EXPECT_EQ(AppServices::Prefs().GetString("activeLanguage", ""), covered)
        << "the option under the box took the tap";
}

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
