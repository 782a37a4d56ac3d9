// Layout: groups that arrange their children in a column or a row, and per-element preferred
// sizes. The layout pass runs once per frame before drawing: it computes every element's
// rectangle from its rect transform, top down, letting layout groups place their children.
#pragma once

#include "platform/ui/component.h"
#include "platform/ui/geometry.h"

namespace vireon {

class Element;

struct Padding {
    float left = 0;
    float right = 0;
    float top = 0;
    float bottom = 0;
};

// Preferred size of an element inside a layout group; negative means "not set". With an
// aspectRatio (height / width) and no preferred height, the element is as tall as that ratio
// of the width it is given, so a picture fills its column's width with its proportions kept;
// maxHeight (when set) caps that height.
class LayoutElement : public Component {
public:
    LayoutElement() = default;
    LayoutElement(float prefWidth, float prefHeight)
        : preferredWidth(prefWidth), preferredHeight(prefHeight) {}
    float preferredWidth = -1;
    float preferredHeight = -1;
    float flexibleWidth = -1;
    // In a vertical group that is not sized by its content, the height its children leave is
    // shared among those with a flexibleHeight, in proportion (a picture beside a column of
    // buttons grows to the column's height).
    float flexibleHeight = -1;
    float aspectRatio = -1;
    float maxHeight = -1;
    // In a vertical group that is not sized by its content, children with a minHeight give up
    // height (down to it, in order) when the group's children would not fit its height.
    float minHeight = -1;
    bool ignoreLayout = false;
};

// Places the active children one after another. With controlChildWidth (vertical) or
// controlChildHeight (horizontal) children span the group's inner breadth; along the main axis
// each child takes its preferred size. With fitContent the group's own size along the main axis
// becomes the sum of its children, so it can live in a scroll view. With expandMain (horizontal
// only) children share the inner width equally.
class LayoutGroup : public Component {
public:
    enum class Axis : std::uint8_t { Vertical = 0, Horizontal = 1 };
    explicit LayoutGroup(Axis a = Axis::Vertical) : axis(a) {}
    Axis axis;
    Padding padding;
    float spacing = 0;
    bool controlChildWidth = true;
    bool controlChildHeight = true;
    bool expandMain = false;
    bool fitContent = false;
    // A vertical group wider than this (inside its padding) keeps its children this wide and
    // centred: a column of text stays readable on a wide screen. Negative: no limit.
    float maxInnerWidth = -1;
    // A horizontal group narrower than this (inside its padding) stacks its children instead,
    // as a vertical group would, each as wide as the group: columns that stand side by side on
    // a wide screen follow each other on a phone. Negative: always a row.
    float stackBelowWidth = -1;
    Alignment childAlignment = Alignment::TopLeft;

    // Whether the children follow each other down at this width of the group (a vertical
    // group, or a horizontal one that stacks), rather than across.
    bool InColumnAt(float width) const {
        float inner = width - padding.left - padding.right;
        return axis == Axis::Vertical || (stackBelowWidth >= 0 && inner < stackBelowWidth);
    }
};

class VerticalLayoutGroup : public LayoutGroup {
public:
    VerticalLayoutGroup() : LayoutGroup(Axis::Vertical) {}
};

class HorizontalLayoutGroup : public LayoutGroup {
public:
    HorizontalLayoutGroup() : LayoutGroup(Axis::Horizontal) {}
};

// Makes its element as tall as `content` wants to be at the element's width, but no taller
// than the parent leaves with `margin` above and below: a dialog grows with its text and, on a
// short screen, keeps within it (its content then scrolls inside). The element's pivot keeps
// its place, so a centred dialog stays centred.
class FitToContent : public Component {
public:
    Element* content = nullptr;
    float margin = 0;
};

// The labels under this element that shrink to fit (bestFit) all use the smallest font size
// any of them needs, so that buttons side by side read alike.
class SameFontSize : public Component {};

// Preferred sizes along each axis, for an element given the breadth it is offered.
float PreferredHeight(const Element& e, float width);
float PreferredWidth(const Element& e);

// Lays out the tree under `root`, whose rectangle is the whole screen of `screenSize` pixels;
// `unitScale` maps layout units to pixels.
void LayoutTree(Element& root, Vec2 screenSize, float unitScale);

}  // namespace vireon
