#include "core/message_placement.h"

#include <algorithm>

#include "platform/ui/event_system.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"

namespace vireon {

float MessagePlacement::ClearTop(float canvasHeight, float boxHeight, float minTop,
                                 float bottomMargin, float gap,
                                 std::vector<std::pair<float, float>> blocked) {
    float lowest = canvasHeight - bottomMargin;
    float atBottom = std::max(0.f, lowest - boxHeight);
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
            return atBottom;
    }
    if (end - minTop >= boxHeight)
        return end - boxHeight;
    return atBottom;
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

    float top = ClearTop(canvas.y, height, minTop, kBottomMargin, kGap, std::move(blocked));
    rt.anchorMin = rt.anchorMax = {0.5f, 0};
    rt.pivot = {0.5f, 0};
    rt.position.y = top;
}

}  // namespace vireon
