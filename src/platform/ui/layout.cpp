/*
 * Computes the rectangle of each active element from the root down. LayoutTree sets the root,
 * LayoutChildren decides each child's local rectangle, from its parent's group or from its own
 * anchors, and Place converts that to pixels, stores it and descends again. PreferredHeight and
 * PreferredWidth measure an element without placing it. They have to choose columns, rows and
 * child widths just as ArrangeGroup does, or a group sized by its content would not match the
 * children placed in it.
 */
#include "platform/ui/layout.h"

#include <algorithm>

#include "platform/ui/element.h"
#include "platform/ui/graphics.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/widgets.h"

namespace vireon {

namespace {

// Children left out here get no slot and no spacing in a group. One with ignoreLayout is still
// placed, by its own anchors, in LayoutChildren.
bool TakesPart(const Element& child) {
    if (!child.activeSelf() || child.destroyed())
        return false;
    auto* le = child.Get<LayoutElement>();
    return !(le && le->ignoreLayout);
}

// A disabled group counts as no group at all, so its children fall back to their anchors.
LayoutGroup* ActiveGroup(const Element& e) {
    auto* group = e.Get<LayoutGroup>();
    return group && group->enabled() ? group : nullptr;
}

// The widths a horizontal group gives its children within innerW; `x` moves to where the first
// child starts when nothing flexible takes the spare width.
std::vector<float> RowWidths(const LayoutGroup& g, float innerW,
                             const std::vector<const Element*>& kids, float& x) {
    std::vector<float> widths;
    float fixed = 0, flexible = 0;
    for (const Element* child : kids) {
        auto* le = child->Get<LayoutElement>();
        // With expandMain the preferred widths count as zero, so the whole inner width apart from
        // the spacing is shared equally: 320 wide with three children and spacing 10 gives 300 / 3
        // = 100 each.
        float w = g.expandMain ? 0 : PreferredWidth(*child);
        widths.push_back(w);
        fixed += w;
        if (g.expandMain) {
            flexible += 1;
        } else if (le && le->flexibleWidth > 0) {
            flexible += le->flexibleWidth;
        }
    }
    float spacingTotal = kids.empty() ? 0 : g.spacing * static_cast<float>(kids.size() - 1);
    // Clamped at zero because a row never shrinks its children: when they are too wide they keep
    // their preferred widths and run past the inner edge.
    float spare = std::max(0.f, innerW - fixed - spacingTotal);
    if (flexible <= 0)
        x += spare * AlignX(g.childAlignment);
    for (std::size_t i = 0; i < kids.size(); ++i) {
        auto* le = kids[i]->Get<LayoutElement>();
        // An unset flexibleWidth is negative and must count as zero. With 240 spare and shares of
        // 1 and 3, children of 100 and 150 grow by 60 and 180, to 160 and 330.
        float share = g.expandMain ? 1.f : (le && le->flexibleWidth > 0 ? le->flexibleWidth : 0.f);
        widths[i] += flexible > 0 ? spare * share / flexible : 0.f;
    }
    return widths;
}

// The rectangles that a layout group gives its children, in the group's own units.
void ArrangeGroup(const Element& e, const LayoutGroup& g, Vec2 size,
                  std::vector<std::pair<const Element*, Rect>>& out) {
    float innerW = std::max(0.f, size.x - g.padding.left - g.padding.right);
    float innerH = std::max(0.f, size.y - g.padding.top - g.padding.bottom);
    std::vector<const Element*> kids;
    for (auto& child : e.children()) {
        if (TakesPart(*child))
            kids.push_back(child.get());
    }
    // The width passed is the full one, since InColumnAt takes off the padding itself.
    if (g.InColumnAt(size.x)) {
        bool vertical = g.axis == LayoutGroup::Axis::Vertical;
        // A stacked row spans its children across and is as tall as they are.
        bool controlWidth = !vertical || g.controlChildWidth;
        bool fitContent = !vertical || g.fitContent;
        float left = g.padding.left;
        // The children's strip is narrowed and centred: an inner width of 1000 with a limit of 600
        // moves the left edge in by 200.
        if (vertical && g.maxInnerWidth >= 0 && innerW > g.maxInnerWidth) {
            left += (innerW - g.maxInnerWidth) / 2;
            innerW = g.maxInnerWidth;
        }
        std::vector<float> heights;
        float total = g.padding.top + g.padding.bottom;
        for (const Element* child : kids) {
            float w = controlWidth ? innerW : PreferredWidth(*child);
            heights.push_back(PreferredHeight(*child, w));
            total += heights.back();
        }
        if (!kids.empty())
            total += g.spacing * static_cast<float>(kids.size() - 1);
        // Positive means the children are too tall, negative means height is left over. A group
        // sized by its content gets zero, so its children are neither squeezed nor stretched.
        float overflow = fitContent ? 0.f : total - size.y;
        // Earlier children give way first. With an overflow of 50, a child of 100 with minHeight
        // 70 gives 30 and the next one able to gives the other 20. What nobody can give stays as
        // overflow past the bottom.
        for (std::size_t i = 0; i < kids.size() && overflow > 0; ++i) {
            auto* le = kids[i]->Get<LayoutElement>();
            if (!le || le->minHeight < 0 || heights[i] <= le->minHeight)
                continue;
            float give = std::min(overflow, heights[i] - le->minHeight);
            heights[i] -= give;
            overflow -= give;
        }
        // Squeezing stops at zero, so this runs only if there was room from the start. With 100
        // left over and flexibleHeight 1 and 3, the children gain 25 and 75; with no flexible
        // child the room stays empty below the last one.
        if (overflow < 0) {
            float flexible = 0;
            for (const Element* child : kids) {
                auto* le = child->Get<LayoutElement>();
                flexible += le && le->flexibleHeight > 0 ? le->flexibleHeight : 0.f;
            }
            for (std::size_t i = 0; i < kids.size() && flexible > 0; ++i) {
                auto* le = kids[i]->Get<LayoutElement>();
                if (le && le->flexibleHeight > 0)
                    heights[i] += -overflow * le->flexibleHeight / flexible;
            }
        }
        float y = g.padding.top;
        for (std::size_t i = 0; i < kids.size(); ++i) {
            const Element* child = kids[i];
            float w = controlWidth ? innerW : PreferredWidth(*child);
            float h = heights[i];
            float x = left + (innerW - w) * AlignX(g.childAlignment);
            out.push_back({child, {x, y, w, h}});
            y += h + g.spacing;
        }
        return;
    }
    float x = g.padding.left;
    std::vector<float> widths = RowWidths(g, innerW, kids, x);
    for (std::size_t i = 0; i < kids.size(); ++i) {
        float w = widths[i];
        float h = g.controlChildHeight ? innerH : PreferredHeight(*kids[i], w);
        float y = g.padding.top + (innerH - h) * AlignY(g.childAlignment);
        out.push_back({kids[i], {x, y, w, h}});
        x += w + g.spacing;
    }
}

// The size is the span between the anchors plus sizeDelta, and position moves the pivot from its
// place in that span. In a parent 800 wide, anchors 0 and 1, sizeDelta -40, pivot 0.5 and position
// 0 give a width of 760 with the pivot at 400, so x is 20.
Rect AnchoredRect(const RectTransform& rt, Vec2 parent) {
    float ax0 = rt.anchorMin.x * parent.x, ax1 = rt.anchorMax.x * parent.x;
    float ay0 = rt.anchorMin.y * parent.y, ay1 = rt.anchorMax.y * parent.y;
    float w = ax1 - ax0 + rt.sizeDelta.x;
    float h = ay1 - ay0 + rt.sizeDelta.y;
    float refX = ax0 + (ax1 - ax0) * rt.pivot.x + rt.position.x;
    float refY = ay0 + (ay1 - ay0) * rt.pivot.y + rt.position.y;
    return {refX - w * rt.pivot.x, refY - h * rt.pivot.y, w, h};
}

void Place(Element& e, Rect local, Vec2 parentOrigin, float parentScale);

void ShrinkingLabels(Element& e, std::vector<Text*>& out) {
    if (!e.activeSelf() || e.destroyed())
        return;
    // An empty label is left out, so it has no say in the common size.
    if (auto* text = e.Get<Text>(); text && text->bestFit && !text->text.empty())
        out.push_back(text);
    for (auto& child : e.children())
        ShrinkingLabels(*child, out);
}

// After the subtree's labels have found their sizes: all take the smallest.
void MatchFontSizes(Element& e) {
    std::vector<Text*> labels;
    ShrinkingLabels(e, labels);
    float smallest = -1;
    for (Text* t : labels)
        smallest = smallest < 0 ? t->ResolvedFontSize() : std::min(smallest, t->ResolvedFontSize());
    // Sizes 30, 24 and 28 all become 24, but ShrinkTo stops at a label's own minFontSize, so one
    // with a minimum of 26 stays at 26.
    for (Text* t : labels)
        t->ShrinkTo(smallest);
}

void LayoutChildren(Element& e, Vec2 size, Vec2 origin, float scale) {
    // A field's room for its text: the text slides within it to the width it has now.
    if (e.parent() && e.Get<Mask>()) {
        if (auto* field = e.parent()->Get<InputField>(); field && field->textArea == &e)
            field->FitText();
    }
    if (auto* scroll = e.Get<ScrollView>(); scroll && scroll->content) {
        Element& content = *scroll->content;
        // The content's height is known before it is placed, so the offset can be clamped.
        Rect r = AnchoredRect(content.rect(), size);
        if (auto* g = ActiveGroup(content); g && g->fitContent) {
            r.h = PreferredHeight(content, r.w);
        }
        // Only the size is new; the world rectangle and scale are handed back as they were.
        // ApplyOffset needs this size first, and the child loop below reads the rect transforms
        // after it.
        content.SetLayoutResult(content.WorldRect(), {r.w, r.h}, content.WorldScale());
        scroll->ApplyOffset();
    }
    std::vector<std::pair<const Element*, Rect>> arranged;
    if (auto* g = ActiveGroup(e))
        ArrangeGroup(e, *g, size, arranged);
    std::size_t next = 0;
    for (auto& child : e.children()) {
        if (!child->activeSelf() || child->destroyed())
            continue;
        // ArrangeGroup keeps the child order, so one index walking along with the children is
        // enough. A child that the group ignores doesn't match and goes on to its anchors.
        if (next < arranged.size() && arranged[next].first == child.get()) {
            Place(*child, arranged[next].second, origin, scale);
            ++next;
            continue;
        }
        Rect local = AnchoredRect(child->rect(), size);
        if (auto* fit = child->Get<FitToContent>(); fit && fit->content) {
            float h = PreferredHeight(*fit->content, local.w);
            // With a parent 600 high and margin 40, content that wants 700 gets 520. The inner max
            // keeps the height from going negative when the margins exceed the parent.
            h = std::min(h, std::max(0.f, size.y - 2 * fit->margin));
            // Keeps the pivot where it was: growing from 300 to 520 with pivot 0.5 moves the top
            // up by 110.
            local.y += (local.h - h) * child->rect().pivot.y;
            local.h = h;
        } else if (auto* g = ActiveGroup(*child); g && g->fitContent) {
            if (g->axis == LayoutGroup::Axis::Vertical) {
                float h = PreferredHeight(*child, local.w);
                local.y += (local.h - h) * child->rect().pivot.y;
                local.h = h;
            } else {
                float w = PreferredWidth(*child);
                local.x += (local.w - w) * child->rect().pivot.x;
                local.w = w;
            }
        }
        Place(*child, local, origin, scale);
    }
}

void Place(Element& e, Rect local, Vec2 parentOrigin, float parentScale) {
    const RectTransform& rt = e.rect();
    float s = rt.scale.x;
    Vec2 pivotOffset{local.w * rt.pivot.x, local.h * rt.pivot.y};
    // Scaling happens around the pivot. At width 200, pivot 0.5 and scale 0.5 the origin moves in
    // by 50 and the drawn width is 100, so the centre stays at 100. The scale's x value serves
    // both axes.
    Vec2 originInParent = Vec2{local.x, local.y} + pivotOffset * (1.f - s);
    Vec2 origin = parentOrigin + originInParent * parentScale;
    float scale = parentScale * s;
    e.SetLayoutResult({origin.x, origin.y, local.w * scale, local.h * scale}, {local.w, local.h},
                      scale);
    if (auto* text = e.Get<Text>())
        text->ResolveFontSize({local.w, local.h});
    // Children are laid out in the unscaled size and get the scale separately, so scaling an
    // element doesn't rearrange or rewrap what is inside it.
    LayoutChildren(e, {local.w, local.h}, origin, scale);
    // Has to follow LayoutChildren, which settles the font size of each label below.
    if (e.Get<SameFontSize>())
        MatchFontSizes(e);
}

}  // namespace

// The first source that applies wins: a set preferredHeight, the aspect ratio, an active group, a
// text, then sizeDelta. A width of 400 with aspectRatio 0.75 gives 300, or 200 if maxHeight is
// 200; maxHeight limits only this ratio height.
float PreferredHeight(const Element& e, float width) {
    if (auto* le = e.Get<LayoutElement>()) {
        if (le->preferredHeight >= 0)
            return le->preferredHeight;
        if (le->aspectRatio > 0) {
            float h = width * le->aspectRatio;
            return le->maxHeight >= 0 ? std::min(h, le->maxHeight) : h;
        }
    }
    if (auto* g = ActiveGroup(e)) {
        float innerW = std::max(0.f, width - g->padding.left - g->padding.right);
        bool vertical = g->axis == LayoutGroup::Axis::Vertical;
        bool column = g->InColumnAt(width);
        if (vertical && g->maxInnerWidth >= 0)
            innerW = std::min(innerW, g->maxInnerWidth);
        float total = g->padding.top + g->padding.bottom;
        int count = 0;
        float tallest = 0;
        if (!column) {
            // Each child as tall as it is at the width the group will give it.
            std::vector<const Element*> kids;
            for (auto& child : e.children()) {
                if (TakesPart(*child))
                    kids.push_back(child.get());
            }
            // RowWidths wants a start position to move, but only the widths matter here.
            float x = 0;
            std::vector<float> widths = RowWidths(*g, innerW, kids, x);
            for (std::size_t i = 0; i < kids.size(); ++i)
                tallest = std::max(tallest, PreferredHeight(*kids[i], widths[i]));
        }
        for (auto& child : e.children()) {
            if (!TakesPart(*child) || !column)
                continue;
            float w = !vertical || g->controlChildWidth ? innerW : PreferredWidth(*child);
            total += PreferredHeight(*child, w);
            ++count;
        }
        if (column) {
            return total + (count > 1 ? g->spacing * static_cast<float>(count - 1) : 0.f);
        }
        // In a row the loop above skipped each child, so total holds just the vertical padding.
        return total + tallest;
    }
    if (auto* text = e.Get<Text>())
        return text->PreferredHeight(width);
    return e.rect().sizeDelta.y;
}

float PreferredWidth(const Element& e) {
    if (auto* le = e.Get<LayoutElement>(); le && le->preferredWidth >= 0) {
        return le->preferredWidth;
    }
    // Only a horizontal group adds up its children; a vertical one falls through to its text or
    // sizeDelta.
    if (auto* g = ActiveGroup(e); g && g->axis == LayoutGroup::Axis::Horizontal) {
        float total = g->padding.left + g->padding.right;
        int count = 0;
        for (auto& child : e.children()) {
            if (!TakesPart(*child))
                continue;
            total += PreferredWidth(*child);
            ++count;
        }
        return total + (count > 1 ? g->spacing * static_cast<float>(count - 1) : 0.f);
    }
    if (auto* text = e.Get<Text>())
        return text->PreferredWidth();
    return e.rect().sizeDelta.x;
}

void LayoutTree(Element& root, Vec2 screenSize, float unitScale) {
    // unitScale divides here, so it must not be zero: 1920 pixels at scale 2 make a canvas of 960
    // units.
    Vec2 canvas{screenSize.x / unitScale, screenSize.y / unitScale};
    root.SetLayoutResult({0, 0, screenSize.x, screenSize.y}, canvas, unitScale);
    // The root doesn't go through Place, so its own label is sized here.
    if (auto* text = root.Get<Text>())
        text->ResolveFontSize(canvas);
    LayoutChildren(root, canvas, {0, 0}, unitScale);
}

}  // namespace vireon
