#include "core/message_placement.h"

#include <algorithm>

#include "platform/ui/event_system.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"

namespace vireon {

float MessagePlacement::ClearTop(float canvasHeight, float boxHeight, float minTop,
                                 float bottomMargin, float gap,
                                 std::vector<std::pair<float, float>> blocked) {
    return FreeTop(canvasHeight, boxHeight, minTop, bottomMargin, gap, std::move(blocked))
        .value_or(std::max(0.f, canvasHeight - bottomMargin - boxHeight));
}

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

}  // namespace

void MessagePlacement::ShownControls(Element* e, Rect shown,
                                     const std::function<void(const Rect&)>& found) const {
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
            found(r);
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

    // First clear of every control shown as well, then of those in use only.
    std::vector<std::pair<float, float>> everything = blocked;
    ShownControls(loop->root(), {0, 0, canvas.x * scale, canvas.y * scale}, [&](const Rect& r) {
        float x0 = r.x / scale, x1 = (r.x + r.w) / scale;
        if (x1 > left && x0 < right)
            everything.emplace_back(r.y / scale, (r.y + r.h) / scale);
    });
    std::optional<float> free =
        FreeTop(canvas.y, height, minTop, kBottomMargin, kGap, std::move(everything));
    float top =
        free ? *free : ClearTop(canvas.y, height, minTop, kBottomMargin, kGap, std::move(blocked));
    rt.anchorMin = rt.anchorMax = {0.5f, 0};
    rt.pivot = {0.5f, 0};
    rt.position.y = top;
}

}  // namespace vireon
