// The notification box's timing: six seconds of full opacity, then 0.05 alpha per frame until
// hidden; a new message restores full opacity without cancelling earlier fades.
#include <gtest/gtest.h>

#include "core/notification_manager.h"
#include "core/static_variables.h"
#include "platform/ui/graphics.h"
#include "support/app_harness.h"

namespace vireon {
namespace {

class NotificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.Load("LoginPage");
        box = StaticVariables::notificationBox;
        ASSERT_NE(box, nullptr);
        manager = box->Get<NotificationManager>();
        ASSERT_NE(manager, nullptr);
    }
    float Alpha() const { return manager->fadeColor.a; }
    testing::AppHarness app;
    Element* box = nullptr;
    NotificationManager* manager = nullptr;
};

TEST_F(NotificationTest, ShowsSixSecondsThenFadesInTwentyFrames) {
    StaticVariables::ShowToastMessage("Opening guide");
    EXPECT_TRUE(box->activeSelf());
    EXPECT_EQ(manager->notificationText->text, "Opening guide");
    app.RunFor(5.9);
    EXPECT_FALSE(manager->isFading);
    EXPECT_FLOAT_EQ(Alpha(), 1.f);
    int waited = 0;
    while (!manager->isFading && waited < 20) {
        app.Frames(1);
        ++waited;
    }
    ASSERT_TRUE(manager->isFading);
    EXPECT_LE(waited, 7) << "the fade starts six seconds after the message";
    int frames = 0;
    while (box->activeSelf() && frames < 100) {
        app.Frames(1);
        ++frames;
    }
    // 20 frames to reach zero, and the frame that finds it at zero hides the box.
    EXPECT_NEAR(frames, 21, 2);
    EXPECT_LE(Alpha(), 0.f + 1e-4f);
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

TEST(NotificationWithoutBox, MessageIsDroppedWhenTheScreenHasNone) {
    testing::AppHarness app;
    StaticVariables::notificationBox = nullptr;
    StaticVariables::ShowToastMessage("nobody sees this");  // must not crash
    SUCCEED();
}

}  // namespace
}  // namespace vireon
