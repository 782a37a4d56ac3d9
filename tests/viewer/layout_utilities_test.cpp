// The two layout helpers of the page templates.
#include <gtest/gtest.h>

#include "platform/ui/layout.h"
#include "support/app_harness.h"
#include "viewer/layout_utilities.h"

namespace vireon {
namespace {

// Runs two layout components on small screens built by hand and checks them frame by frame. The
// height copier has to follow its source again after the source changes, and the placement fixer
// has to keep a layout group switched off for a tenth of a second of virtual time. Both need
// frames to pass between a change and its check, because they work while the loop runs.
TEST(CopyRectTransformHeight, CopiesTheHeightKeepsTheWidthAndRefreshesTheGroup) {
    testing::AppHarness app(false);
    app.loop().RegisterScreen("S", [] {
        auto root = std::make_unique<Element>("Canvas");
        Element& from = root->AddChild("from");
        from.rect().sizeDelta = {300, 420};
        Element& to = root->AddChild("to");
        to.rect().sizeDelta = {120, 80};
        auto& copy = root->Add<CopyRectTransformHeight>();
        copy.copyFrom = &from;
        copy.copyTo = &to;
        copy.groupToRefresh = &root->Add<VerticalLayoutGroup>();
        return root;
    });
    app.Load("S");
    Element& to = app.Get("to");
    app.Frames(1);
    EXPECT_EQ(to.rect().sizeDelta.x, 120);
    EXPECT_EQ(to.rect().sizeDelta.y, 420);
    EXPECT_TRUE(app.loop().root()->Get<VerticalLayoutGroup>()->enabled());
    app.Get("from").rect().sizeDelta.y = 90;
    app.Frames(1);
    EXPECT_EQ(to.rect().sizeDelta.y, 90);
}

TEST(FixLayoutGroupContentPlacement, SwitchesTheGroupOffAndOnAgainATenthOfASecondLater) {
    // A step of 1/64 s is exact in binary, so adding up frames brings no rounding. Six frames
    // after the start make 0.09375 s, still too early, and seven make 0.109375 s.
    testing::AppHarness app(false, {1080, 1920}, 1.0 / 64);
    app.loop().RegisterScreen("S", [] {
        auto root = std::make_unique<Element>("Canvas");
        Element& list = root->AddChild("list");
        list.Add<VerticalLayoutGroup>();
        list.Add<FixLayoutGroupContentPlacement>();
        return root;
    });
    app.Load("S");
    auto* group = app.Get("list").Get<VerticalLayoutGroup>();
    // Started in frame 1; 0.1 s is 6.4 frames of 1/64 s, so the call is due in frame 8.
    for (int frame = 2; frame <= 7; ++frame) {
        app.Frames(1);
        EXPECT_FALSE(group->enabled()) << "frame " << frame;
    }
    app.Frames(1);
    EXPECT_TRUE(group->enabled());
}

}  // namespace
}  // namespace vireon
