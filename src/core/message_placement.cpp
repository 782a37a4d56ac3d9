#include "core/message_placement.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>

#include "platform/ui/event_system.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"

namespace vireon {

std::optional<float> MessagePlacement::FreeTop(float canvasHeight, float boxHeight, float minTop,
                                               float bottomMargin, float gap,
                                               std::vector<std::pair<float, float>> blocked) {
    float lowest = canvasHeight - bottomMargin;
    for (auto& band : blocked) {
        band.first -= gap;
        band.second += gap;
    }
    std::sort(blocked.begin(), blocked.end());
    std::vector<std::pair<float, float>> merged;
    for (const auto& band : blocked) {
        if (!merged.empty() && band.first <= merged.back().second) {
            merged.back().second = std::max(merged.back().second, band.second);
        } else {
            merged.push_back(band);
        }
    }
    // The free bands between minTop and the lowest place, from the bottom up.
    float end = lowest;
    for (auto it = merged.rbegin(); it != merged.rend(); ++it) {
        if (it->first >= end)
            continue;  // wholly below what is still free
        if (it->second < end && end - std::max(it->second, minTop) >= boxHeight)
            return end - boxHeight;
        end = std::min(end, it->first);
        if (end <= minTop)
            return std::nullopt;
    }
    if (end - minTop >= boxHeight)
        return end - boxHeight;
    return std::nullopt;
}

std::optional<float> MessagePlacement::LeastCoveredTop(float canvasHeight, float boxHeight,
                                                       float minTop, float bottomMargin, float gap,
                                                       std::vector<std::pair<float, float>> blocked,
                                                       const std::vector<Shown>& shown) {
    const float lowest = canvasHeight - bottomMargin - boxHeight;
    if (lowest < minTop)
        return std::nullopt;
    for (auto& band : blocked) {
        band.first -= gap;
        band.second += gap;
    }
    auto clear = [&](float top) {
        for (const auto& band : blocked) {
            if (top < band.second && top + boxHeight > band.first)
                return false;
        }
        return true;
    };
    auto covered = [&](float top) {
        float area = 0;
        for (const Shown& c : shown)
            area +=
                c.width * std::max(0.f, std::min(top + boxHeight, c.bottom) - std::max(top, c.top));
        return area;
    };
    // The covered area changes evenly between the places where an edge of the box meets an
    // edge of a control, and the free stretches end where it meets a kept band: the least is
    // at one of those places or at either end.
    std::vector<float> tops{lowest, minTop};
    for (const Shown& c : shown) {
        for (float edge : {c.top, c.bottom}) {
            tops.push_back(edge);
            tops.push_back(edge - boxHeight);
        }
    }
    for (const auto& band : blocked) {
        tops.push_back(band.second);
        tops.push_back(band.first - boxHeight);
    }
    // From the bottom up, so that of equal places the lowest stays; areas within a square unit
    // of each other count as equal, whatever the rounding.
    std::sort(tops.begin(), tops.end(), std::greater<>());
    constexpr float kSameArea = 1;
    std::optional<float> best;
    float least = 0;
    for (float top : tops) {
        if (top < minTop || top > lowest || !clear(top))
            continue;
        float area = covered(top);
        if (!best || area < least - kSameArea) {
            best = top;
            least = area;
        }
    }
    return best;
}

namespace {

// The text in `s` turned to lower case (the letters of ASCII; others stay as they are).
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Whether the byte at `i` of `s` is part of a word (a letter, a digit, or any byte of a
// character beyond ASCII, as the letters of Finnish and Swedish are).
bool InWord(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    return c >= 0x80 || std::isalnum(c);
}

}  // namespace

bool MessagePlacement::Names(std::string_view message, std::string_view label) {
    std::string text = Lower(message);
    std::string name = Lower(label);
    // Spaces round the label are no part of its name.
    auto first = name.find_first_not_of(" \t\n");
    if (first == std::string::npos)
        return false;
    name = name.substr(first, name.find_last_not_of(" \t\n") - first + 1);
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        std::size_t end = at + name.size();
        if ((at == 0 || !InWord(text, at - 1)) && (end == text.size() || !InWord(text, end)))
            return true;
    }
    return false;
}

namespace {

// Whether `e` or something in it lies over the whole `screen` and takes touches there: a
// panel or a dialog's scrim, under which nothing is seen.
bool CoversScreen(const Element& e, const Rect& screen) {
    if (!e.activeSelf() || e.destroyed())
        return false;
    if (auto* group = e.Get<CanvasGroup>(); group && (!group->blocksRaycasts || group->alpha < 1))
        return false;
    const Rect& r = e.WorldRect();
    if (r.x > screen.x + 1 || r.y > screen.y + 1 || r.x + r.w < screen.x + screen.w - 1 ||
        r.y + r.h < screen.y + screen.h - 1) {
        return false;
    }
    for (auto& c : e.components()) {
        auto* g = dynamic_cast<Graphic*>(c.get());
        if (g && g->enabled() && g->raycastTarget && g->color.a >= 1)
            return true;
    }
    for (auto& child : e.children()) {
        if (CoversScreen(*child, screen))
            return true;
    }
    return false;
}

// Each text shown in `e` and under it.
void TextsIn(const Element& e, const std::function<void(const Text&)>& found) {
    if (!e.activeSelf() || e.destroyed())
        return;
    if (auto* text = e.Get<Text>(); text && text->enabled() && !text->text.empty())
        found(*text);
    for (auto& child : e.children())
        TextsIn(*child, found);
}

// Whether a text of the control `e` (not of the controls inside it) is a name `message` says.
bool LabelNamed(const Element& e, const std::string& message, bool isControl) {
    if (!e.activeSelf() || e.destroyed() || (!isControl && e.Get<Selectable>()))
        return false;
    if (auto* text = e.Get<Text>();
        text && text->enabled() && MessagePlacement::Names(message, text->text)) {
        return true;
    }
    for (auto& child : e.children()) {
        if (LabelNamed(*child, message, false))
            return true;
    }
    return false;
}

}  // namespace

void MessagePlacement::ShownControls(
    Element* e, Rect shown, const std::function<void(Element&, const Rect&)>& found) const {
    if (!e || e == box || !e->activeSelf() || e->destroyed())
        return;
    if (auto* group = e->Get<CanvasGroup>(); group && !group->blocksRaycasts)
        return;  // a display only, as this box is
    if (e->Get<Mask>())
        shown = shown.Intersect(e->WorldRect());
    if (shown.w <= 0 || shown.h <= 0)
        return;
    if (auto* control = e->Get<Selectable>(); control && control->IsInteractable()) {
        Rect r = e->WorldRect().Intersect(shown);
        if (r.w > 0 && r.h > 0)
            found(*e, r);
    }
    // From the top of the drawing order down; what a full panel or scrim lies over is not seen.
    auto& children = e->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        ShownControls(it->get(), shown, found);
        if (it->get() != box && CoversScreen(**it, shown))
            break;
    }
}

void MessagePlacement::Update() {
    if (box && box->activeSelf())
        Place();
}

void MessagePlacement::OnEnable() {
    // Enabled again as the overlay that holds a toast joins a new screen: the screen is not laid
    // out yet, and no frame step comes before it is drawn; placed over the old screen's controls,
    // the box would show where they were. A box that holds its own placement is placed as it
    // is shown.
    auto* loop = FrameLoop::Current();
    if (!loop || !loop->root() || !box || box == &element() || !box->activeSelf())
        return;
    LayoutTree(*loop->root(), loop->backend().ScreenSize(), loop->UnitScale());
    Place();
}

void MessagePlacement::Place() {
    auto* loop = FrameLoop::Current();
    if (!box || !loop)
        return;
    float scale = loop->UnitScale();
    Vec2 canvas = loop->CanvasSize();
    auto& rt = box->rect();
    float width = rt.sizeDelta.x;
    float height = rt.sizeDelta.y;
    if (auto* group = box->Get<LayoutGroup>(); group && group->enabled() && group->fitContent)
        height = PreferredHeight(*box, width);
    float left = canvas.x / 2 + rt.position.x - width / 2;
    float right = left + width;

    std::vector<std::pair<float, float>> blocked;
    auto keep = [&](const Element* e, float reachAbove) {
        if (!e || e == box || !e->ActiveInHierarchy())
            return;
        const Rect& r = e->WorldRect();
        float x0 = r.x / scale, x1 = (r.x + r.w) / scale;
        if (x1 <= left || x0 >= right)
            return;  // beside the box, not under it
        blocked.emplace_back(r.y / scale - reachAbove, (r.y + r.h) / scale);
    };
    if (InputField* field = InputField::Focused())
        keep(&field->element(), kLabelReach);
    if (Element* focus = loop->events().keyboardFocus())
        keep(focus, focus->Get<InputField>() ? kLabelReach : 0);
    keep(loop->events().lastPressed(), 0);
    for (const ElementHandle& e : keepClear)
        keep(e.get(), 0);
    if (alsoKeepClear)
        keep(alsoKeepClear(), 0);

    // The controls shown under the box; one the message names is kept clear too.
    std::string message;
    TextsIn(*box, [&](const Text& t) {
        message += t.text;
        message += '\n';
    });
    std::vector<Shown> shown;
    ShownControls(loop->root(), {0, 0, canvas.x * scale, canvas.y * scale},
                  [&](Element& control, const Rect& r) {
                      float x0 = std::max(left, r.x / scale);
                      float x1 = std::min(right, (r.x + r.w) / scale);
                      if (x1 <= x0)
                          return;
                      float y0 = r.y / scale, y1 = (r.y + r.h) / scale;
                      shown.push_back({y0, y1, x1 - x0});
                      if (LabelNamed(control, message, true))
                          blocked.emplace_back(y0, y1);
                  });

    // Clear of every control shown when a band holds the box; else covering the least of them,
    // clear of those in use; else at the bottom.
    std::vector<std::pair<float, float>> everything = blocked;
    for (const Shown& c : shown)
        everything.emplace_back(c.top, c.bottom);
    std::optional<float> top =
        FreeTop(canvas.y, height, minTop, kBottomMargin, kGap, std::move(everything));
    if (!top)
        top = LeastCoveredTop(canvas.y, height, minTop, kBottomMargin, kGap, blocked, shown);
    if (!top)
        top = std::max(0.f, canvas.y - kBottomMargin - height);
    rt.anchorMin = rt.anchorMax = {0.5f, 0};
    rt.pivot = {0.5f, 0};
    rt.position.y = *top;
}

}  // namespace vireon
