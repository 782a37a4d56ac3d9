#include "app/text_fit.h"

#include <algorithm>
#include <cstdio>

#include "app/element_queries.h"
#include "platform/ui/graphics.h"
#include "platform/ui/text_engine.h"

namespace vireon {

namespace {

// A text's room is cut when it needs more than this share of a line beyond its rectangle: the
// leading under the last line may hang out without a letter being lost.
constexpr float kSlackLines = 0.25f;
// Overlaps smaller than this (pixels, either way) are anti-aliased edges, not texts on texts.
constexpr float kMinOverlap = 3;

struct DrawnText {
    const Element* element;
    const Text* text;
    Rect ink;  // where the letters are, in pixels, clipped to what shows
};

bool FadedOut(const Element& e) {
    for (const Element* at = &e; at; at = at->parent()) {
        if (const auto* group = at->Get<CanvasGroup>(); group && group->alpha < 0.05f)
            return true;
    }
    return false;
}

// The screen, narrowed by every mask above the element.
Rect VisibleArea(const Element& e, Vec2 screen) {
    Rect area{0, 0, screen.x, screen.y};
    for (const Element* at = e.parent(); at; at = at->parent()) {
        if (at->Get<Mask>())
            area = area.Intersect(at->WorldRect());
    }
    return area;
}

std::string Describe(const Element& e, const Text& text) {
    std::string shown = text.text;
    if (shown.size() > 40)
        shown = shown.substr(0, 40) + "…";
    return e.name() + " \"" + shown + "\"";
}

std::string Size(float w, float h) {
    char out[48];
    std::snprintf(out, sizeof out, "%.0fx%.0f", w, h);
    return out;
}

// An opaque panel above `upper` (and not above `lower`) that lies under the whole overlap: the
// upper text is drawn on it, so the lower one is hidden there, not overlapped.
bool CoveredByPanel(const Element& upper, const Element& lower, const Rect& overlap) {
    for (const Element* at = &upper; at; at = at->parent()) {
        if (IsInside(&lower, at))
            return false;
        const auto* image = at->Get<Image>();
        if (!image || image->color.a < 0.9f)
            continue;
        const Rect r = at->WorldRect();
        if (r.Intersect(overlap) == overlap)
            return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> TextFitProblems(Element& root, Vec2 screenSize) {
    std::vector<std::string> problems;
    std::vector<DrawnText> shown;
    TextEngine& engine = TextEngine::Current();
    Walk(&root, [&](Element& e) {
        if (!Usable(e))
            return;
        const Text* text = e.Get<Text>();
        if (!text || !text->enabled() || text->color.a < 0.05f ||
            text->text.find_first_not_of(" \n") == std::string::npos || FadedOut(e))
            return;
        const Rect world = e.WorldRect();
        const Rect visible = world.Intersect(VisibleArea(e, screenSize));
        if (visible.w <= 0 || visible.h <= 0)
            return;
        const Vec2 room = e.Size();
        const TextStyle style = text->Style();
        const std::vector<std::string> lines =
            engine.WrapLines(text->text, style, text->wrap ? room.x : 0);
        float widest = 0;
        for (const std::string& line : lines)
            widest = std::max(widest, engine.LineWidth(line, style));
        const float lineHeight = engine.LineHeight(style);
        const float needed = lineHeight * static_cast<float>(lines.size());
        if (needed > room.y + kSlackLines * lineHeight || widest > room.x + 1) {
            problems.push_back("cut: " + Describe(e, *text) + " needs " + Size(widest, needed) +
                               " in " + Size(room.x, room.y));
        }
        // The letters' box inside the rectangle, by the text's alignment.
        const float scale = room.x > 0 ? world.w / room.x : 1;
        const float inkW = std::min(widest, room.x) * scale;
        const float inkH = std::min(needed, room.y) * scale;
        Rect ink{world.x + (world.w - inkW) * AlignX(text->alignment),
                 world.y + (world.h - inkH) * AlignY(text->alignment), inkW, inkH};
        ink = ink.Intersect(visible);
        if (ink.w > 0 && ink.h > 0)
            shown.push_back({&e, text, ink});
    });
    for (std::size_t j = 0; j < shown.size(); ++j) {
        for (std::size_t i = 0; i < j; ++i) {
            const Rect overlap = shown[i].ink.Intersect(shown[j].ink);
            if (overlap.w < kMinOverlap || overlap.h < kMinOverlap)
                continue;
            if (IsInside(shown[j].element, shown[i].element) ||
                CoveredByPanel(*shown[j].element, *shown[i].element, overlap))
                continue;
            problems.push_back("overlap: " + Describe(*shown[i].element, *shown[i].text) + " and " +
                               Describe(*shown[j].element, *shown[j].text));
        }
    }
    return problems;
}

}  // namespace vireon
