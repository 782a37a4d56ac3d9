// Sizes that come from the content: pictures that keep their proportions, a column that keeps
// a readable width, children that give up height when a column is short, and rows whose wrapped
// texts are measured at the widths the row gives them.
#include <gtest/gtest.h>

#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "support/app_harness.h"

namespace vireon {
namespace {

// A 1080-wide screen (a unit is a pixel) with a 600x400 column at its top left.
class LayoutSizingTest : public ::testing::Test {
protected:
    Element& Column() {
        app.loop().RegisterScreen("S", [] {
            auto root = std::make_unique<Element>("Root");
            root->rect() = {{0, 0}, {1, 1}, {0, 0}, {0, 0}, {0, 0}, {1, 1}};
            Element& column = root->AddChild("column");
            column.rect() = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {600, 400}, {1, 1}};
            column.Add<VerticalLayoutGroup>();
            return root;
        });
        app.Load("S");
        return app.Get("column");
    }
    Element& Child(Element& column, float height) {
        Element& e = column.AddChild("child" + std::to_string(column.ChildCount()));
        e.Add<LayoutElement>(-1, height);
        return e;
    }
    testing::AppHarness app{false};
};

TEST_F(LayoutSizingTest, AnAspectRatioMakesTheHeightFollowTheWidthUpToItsCap) {
    Element& column = Column();
    Element& free = Child(column, -1);
    free.Get<LayoutElement>()->aspectRatio = 0.25f;
    Element& capped = Child(column, -1);
    capped.Get<LayoutElement>()->aspectRatio = 0.5f;
    capped.Get<LayoutElement>()->maxHeight = 120;
    Element& fixed = Child(column, 70);
    fixed.Get<LayoutElement>()->aspectRatio = 2;  // a preferred height wins
    app.Frames(1);
    EXPECT_EQ(free.WorldRect().h, 150);
    EXPECT_EQ(capped.WorldRect().h, 120);
    EXPECT_EQ(fixed.WorldRect().h, 70);
    EXPECT_EQ(fixed.WorldRect().y, 270);
}

TEST_F(LayoutSizingTest, AColumnWiderThanItsLimitCentresItsChildren) {
    Element& column = Column();
    column.Get<VerticalLayoutGroup>()->padding = {20, 20, 0, 0};
    column.Get<VerticalLayoutGroup>()->maxInnerWidth = 300;
    Element& child = Child(column, -1);
    child.Get<LayoutElement>()->aspectRatio = 1;
    app.Frames(1);
    EXPECT_EQ(child.WorldRect().x, 150);
    EXPECT_EQ(child.WorldRect().w, 300);
    EXPECT_EQ(child.WorldRect().h, 300) << "measured at the limited width";
    column.Get<VerticalLayoutGroup>()->maxInnerWidth = 900;
    app.Frames(1);
    EXPECT_EQ(child.WorldRect().x, 20);
    EXPECT_EQ(child.WorldRect().w, 560) << "a limit above the width changes nothing";
}

TEST_F(LayoutSizingTest, ChildrenWithAMinimumGiveUpHeightInOrderWhenTheColumnIsShort) {
    Element& column = Column();
    column.Get<VerticalLayoutGroup>()->spacing = 10;
    Element& a = Child(column, 200);
    a.Get<LayoutElement>()->minHeight = 150;
    Element& b = Child(column, 150);
    b.Get<LayoutElement>()->minHeight = 50;
    Element& c = Child(column, 100);
    // 200 + 150 + 100 + 2 x 10 = 470: 70 too many; a gives 50, then b gives 20.
    app.Frames(1);
    EXPECT_EQ(a.WorldRect().h, 150);
    EXPECT_EQ(b.WorldRect().h, 130);
    EXPECT_EQ(c.WorldRect().h, 100);
    EXPECT_EQ(c.WorldRect().y, 300) << "and the column ends at its own height, 400";
    // With room enough nobody gives anything up.
    c.Get<LayoutElement>()->preferredHeight = 10;
    app.Frames(1);
    EXPECT_EQ(a.WorldRect().h, 200);
    EXPECT_EQ(b.WorldRect().h, 150);
}

TEST_F(LayoutSizingTest, ARowMeasuresItsChildrenAtTheWidthsItGivesThem) {
    Element& column = Column();
    Element& row = column.AddChild("row");
    auto& group = row.Add<HorizontalLayoutGroup>();
    group.expandMain = true;
    group.spacing = 0;
    for (int i = 0; i < 2; ++i) {
        Element& half = row.AddChild("half" + std::to_string(i));
        half.Add<LayoutElement>().aspectRatio = 0.5f;
    }
    app.Frames(1);
    // Each half is 300 wide and so 150 tall; the row is as tall as its tallest half.
    EXPECT_EQ(row.WorldRect().h, 150);
    EXPECT_EQ(row.Child(1)->WorldRect().x, 300);
}

TEST_F(LayoutSizingTest, FlexibleChildrenShareTheHeightTheColumnLeaves) {
    Element& column = Column();
    Element& a = Child(column, 100);
    a.Get<LayoutElement>()->flexibleHeight = 1;
    Element& b = Child(column, 50);
    b.Get<LayoutElement>()->flexibleHeight = 3;
    Element& c = Child(column, 50);
    // 400 - 200 = 200 to share: a a quarter, b three quarters.
    app.Frames(1);
    EXPECT_EQ(a.WorldRect().h, 150);
    EXPECT_EQ(b.WorldRect().h, 200);
    EXPECT_EQ(c.WorldRect().h, 50);
    EXPECT_EQ(c.WorldRect().y, 350);
    // A column sized by its content has nothing to share.
    column.Get<VerticalLayoutGroup>()->fitContent = true;
    app.Frames(1);
    EXPECT_EQ(a.WorldRect().h, 100);
    EXPECT_EQ(b.WorldRect().h, 50);
}

// Two columns side by side when the row is wide enough, one after the other when not: the
// same children, as on a wide screen and on a phone.
TEST_F(LayoutSizingTest, ARowNarrowerThanItsLimitStacksItsChildren) {
    Element& column = Column();
    column.Get<VerticalLayoutGroup>()->fitContent = true;
    Element& row = column.AddChild("row");
    auto& group = row.Add<HorizontalLayoutGroup>();
    group.expandMain = true;
    group.spacing = 20;
    group.stackBelowWidth = 500;
    Element& left = row.AddChild("left");
    left.Add<LayoutElement>(-1, 100);
    Element& right = row.AddChild("right");
    right.Add<LayoutElement>(-1, 150);
    app.Frames(1);
    EXPECT_EQ(left.WorldRect(), (Rect{0, 0, 290, 150}));
    EXPECT_EQ(right.WorldRect(), (Rect{310, 0, 290, 150}));
    EXPECT_EQ(row.WorldRect().h, 150);

    column.rect().sizeDelta.x = 499;
    app.Frames(1);
    EXPECT_EQ(left.WorldRect(), (Rect{0, 0, 499, 100}));
    EXPECT_EQ(right.WorldRect(), (Rect{0, 120, 499, 150}));
    EXPECT_EQ(row.WorldRect().h, 270);
    EXPECT_EQ(column.WorldRect().h, 270);
}

// Labels that shrink to fit side by side: each alone finds its own size; under SameFontSize
// both take the smaller one.
TEST_F(LayoutSizingTest, LabelsUnderSameFontSizeTakeTheSmallestSize) {
    Element& column = Column();
    Element& row = column.AddChild("row");
    row.Add<LayoutElement>(-1, 100);
    auto& group = row.Add<HorizontalLayoutGroup>();
    group.expandMain = true;
    Text* labels[2];
    const char* words[] = {"Hamninstruktioner", "Allmänna"};
    for (int i = 0; i < 2; ++i) {
        Text& t = row.AddChild("label" + std::to_string(i)).Add<Text>(words[i], 44);
        t.bestFit = true;
        t.minFontSize = 10;
        labels[i] = &t;
    }
    app.Frames(1);
    float alone0 = labels[0]->ResolvedFontSize(), alone1 = labels[1]->ResolvedFontSize();
    ASSERT_LT(alone0, alone1) << "the long word must shrink more; the test shows nothing";
    row.Add<SameFontSize>();
    app.Frames(1);
    EXPECT_FLOAT_EQ(labels[0]->ResolvedFontSize(), alone0);
    EXPECT_FLOAT_EQ(labels[1]->ResolvedFontSize(), alone0);
}

}  // namespace
}  // namespace vireon
