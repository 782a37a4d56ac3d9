// Layout groups as a table: padding, spacing, alignment, children that take no part, shared
// and flexible widths, and a group that fits its content. The group is 600x400 at (100, 200) on
// a 1080-wide screen, where a layout unit is a pixel.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/layout.h"
#include "support/app_harness.h"

namespace vireon {
namespace {

// Left out of the table, a field keeps its default, so {} is an active child with no wishes at
// all. The values are given by position: {-1, 60, -1, true, true} spells out active only to reach
// ignoreLayout.
struct Child {
    float width = -1;  // preferred; -1: not set
    float height = -1;
    float flexibleWidth = -1;
    bool active = true;
    bool ignoreLayout = false;
};

// The rows of the table fill these fields by position. The four flags in the middle are all bool,
// so exchanging two of them, or adding a field between them, still compiles and quietly tests
// something else.
struct LayoutCase {
    const char* name;
    LayoutGroup::Axis axis;
    Padding padding;
    float spacing;
    // In a column, true stretches a child to the inner width (570 in the first case) and false
    // leaves it at its own 200 or 100.
    bool controlChildWidth;
    // The same across a row: true gives a child the inner height of 330, false leaves it at its
    // own 50 or 100.
    bool controlChildHeight;
    // In a row, the children share the whole inner width instead of keeping preferred widths.
    bool expandMain;
    bool fitContent;
    Alignment alignment;
    std::vector<Child> children;
    // Holds fewer entries than children when some are hidden or ignored; the order is that of the
    // remaining children.
    std::vector<Rect> expected;  // of the active, laid-out children, relative to the group
    float groupHeight;           // the group's own height afterwards
};

// GoogleTest finds this overload through the namespace of LayoutCase and prints the parameter with
// it. Without it a failing case would be shown as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.name;
}

using Axis = LayoutGroup::Axis;
// Four different values, so that mixing up two sides moves or resizes a child.
constexpr Padding kPadding{10, 20, 30, 40};  // left, right, top, bottom

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Builds the group and its children from one row of the table, runs the layout, then compares the
// rectangles. Each case has a harness of its own, so nothing carries over from one row to the
// next.
TEST_P(LayoutTest, ChildrenGetTheRectanglesOfTheTable) {
    const LayoutCase& c = GetParam();
    testing::AppHarness app(false);
    // The reference to c may be captured because GoogleTest keeps the parameter alive for the
    // whole test.
    app.loop().RegisterScreen("Layout", [&c] {
        auto root = std::make_unique<Element>("Root");
        root->rect() = {{0, 0}, {1, 1}, {0, 0}, {0, 0}, {0, 0}, {1, 1}};
        Element& group = root->AddChild("Group");
        group.rect() = {{0, 0}, {0, 0}, {0, 0}, {100, 200}, {600, 400}, {1, 1}};
        // The two branches have sibling types with no common one. The cast makes the first a
        // LayoutGroup lvalue, to which the second converts, so the result refers to the component
        // that was added and is no copy of it.
        LayoutGroup& layout = c.axis == Axis::Vertical
                                  ? static_cast<LayoutGroup&>(group.Add<VerticalLayoutGroup>())
                                  : group.Add<HorizontalLayoutGroup>();
        layout.padding = c.padding;
        layout.spacing = c.spacing;
        layout.controlChildWidth = c.controlChildWidth;
        layout.controlChildHeight = c.controlChildHeight;
        layout.expandMain = c.expandMain;
        layout.fitContent = c.fitContent;
        layout.childAlignment = c.alignment;
        for (std::size_t i = 0; i < c.children.size(); ++i) {
            const Child& wanted = c.children[i];
            // The index in the name is that of the table's child, hidden ones included, and the
            // checks below look the child up by it.
            Element& child = group.AddChild("Child#" + std::to_string(i));
            auto& element = child.Add<LayoutElement>(wanted.width, wanted.height);
            element.flexibleWidth = wanted.flexibleWidth;
            element.ignoreLayout = wanted.ignoreLayout;
            child.SetActive(wanted.active);
        }
        return root;
    });
    app.Load("Layout");
    // One frame after loading, so that the layout has run before a rectangle is read.
    app.Frames(1);
    Element& group = app.Get("Group");
    Rect g = group.WorldRect();
    // The group's corner must stay put, also when its height changes to fit the content: the
    // children are compared relative to it, so a shifted group would go unnoticed there.
    EXPECT_FLOAT_EQ(g.x, 100);
    EXPECT_FLOAT_EQ(g.y, 200);
    EXPECT_FLOAT_EQ(g.h, c.groupHeight);
    // Runs over the expected rectangles while i runs over all children. With children 1 and 2
    // hidden and ignored, child 3 is compared with rectangle 1.
    std::size_t next = 0;
    for (std::size_t i = 0; i < c.children.size(); ++i) {
        const Child& wanted = c.children[i];
        if (!wanted.active || wanted.ignoreLayout)
            continue;
        // ASSERT rather than EXPECT: it leaves the test before the vector is read past its end.
        ASSERT_LT(next, c.expected.size());
        SCOPED_TRACE("child " + std::to_string(i));
        Rect r = app.Get("Child#" + std::to_string(i)).WorldRect();
        const Rect& e = c.expected[next++];
        // The float comparison allows a few units in the last place, which widths such as 550 / 3
        // need after the group's position is added and taken off again.
        EXPECT_FLOAT_EQ(r.x - g.x, e.x);
        EXPECT_FLOAT_EQ(r.y - g.y, e.y);
        EXPECT_FLOAT_EQ(r.w, e.w);
        EXPECT_FLOAT_EQ(r.h, e.h);
    }
    // Finds the opposite mistake, a row that expects more rectangles than it has laid-out
    // children.
    EXPECT_EQ(next, c.expected.size());
}

// The centred column puts its first child at 10 + (570 - 200) / 2 = 195. In the row aligned right,
// the children and the gap take 100 + 8 + 150 = 258, so 312 is spare and the first starts at 10 +
// 312 = 322. Right also centres across the row: 30 + (330 - 50) / 2 = 170. The last argument makes
// the case name part of the test name, so names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, LayoutTest,
    ::testing::Values(
        // Inner width 600 - 10 - 20 = 570; rows start below the top padding, 5 apart.
        LayoutCase{"ColumnWithPaddingAndSpacing",
                   Axis::Vertical,
                   kPadding,
                   5,
                   true,
                   true,
                   false,
                   false,
                   Alignment::TopLeft,
                   {{-1, 100}, {-1, 50}, {-1, 70}},
                   {{10, 30, 570, 100}, {10, 135, 570, 50}, {10, 190, 570, 70}},
                   400},
        // A hidden child and one that ignores the layout take no place and no spacing.
        LayoutCase{"ColumnSkipsHiddenAndIgnoredChildren",
                   Axis::Vertical,
                   kPadding,
                   5,
                   true,
                   true,
                   false,
                   false,
                   Alignment::TopLeft,
                   {{-1, 100}, {-1, 60, -1, false}, {-1, 60, -1, true, true}, {-1, 50}},
                   {{10, 30, 570, 100}, {10, 135, 570, 50}},
                   400},
        // Children keep their widths and are centred in the inner width.
        LayoutCase{"ColumnCentresChildrenOfTheirOwnWidth",
                   Axis::Vertical,
                   kPadding,
                   0,
                   false,
                   true,
                   false,
                   false,
                   Alignment::Top,
                   {{200, 10}, {100, 20}},
                   {{195, 30, 200, 10}, {245, 40, 100, 20}},
                   400},
        // Fitting its content: 30 + 100 + 5 + 50 + 40.
        LayoutCase{"ColumnFitsItsContent",
                   Axis::Vertical,
                   kPadding,
                   5,
                   true,
                   true,
                   false,
                   true,
                   Alignment::TopLeft,
                   {{-1, 100}, {-1, 50}},
                   {{10, 30, 570, 100}, {10, 135, 570, 50}},
                   225},
        // Inner height 400 - 30 - 40 = 330.
        LayoutCase{"RowWithPaddingAndSpacing",
                   Axis::Horizontal,
                   kPadding,
                   8,
                   true,
                   true,
                   false,
                   false,
                   Alignment::TopLeft,
                   {{100, -1}, {150, -1}},
                   {{10, 30, 100, 330}, {118, 30, 150, 330}},
                   400},
        // Three equal shares of 570 - 2 * 10.
        LayoutCase{"RowSharesItsWidthEqually",
                   Axis::Horizontal,
                   kPadding,
                   10,
                   true,
                   true,
                   true,
                   false,
                   Alignment::TopLeft,
                   {{}, {}, {}},
                   {{10, 30, 550.f / 3, 330},
                    {10 + 550.f / 3 + 10, 30, 550.f / 3, 330},
                    {10 + 2 * (550.f / 3 + 10), 30, 550.f / 3, 330}},
                   400},
        // The flexible child takes what the fixed one and the spacing leave: 570 - 100 - 8.
        LayoutCase{"RowGivesTheSpareWidthToTheFlexibleChild",
                   Axis::Horizontal,
                   kPadding,
                   8,
                   true,
                   true,
                   false,
                   false,
                   Alignment::TopLeft,
                   {{100, -1}, {0, -1, 1}},
                   {{10, 30, 100, 330}, {118, 30, 462, 330}},
                   400},
        // Without flexible children the spare width goes to the alignment's side.
        LayoutCase{"RowAlignsItsChildrenRight",
                   Axis::Horizontal,
                   kPadding,
                   8,
                   true,
                   false,
                   false,
                   false,
                   Alignment::Right,
                   {{100, 50}, {150, 100}},
                   {{322, 170, 100, 50}, {430, 145, 150, 100}},
                   400}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vireon
