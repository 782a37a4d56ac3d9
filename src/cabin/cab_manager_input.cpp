// CABManager, the per-frame step: the back key, the swipe on the cabin picture, and the pan and
// zoom of an open controller panel.
#include "cabin/cab_manager.h"
#include "platform/runtime/log.h"
#include "platform/ui/frame_loop.h"

namespace vireon {

void CABManager::Update() {
    auto* loop = FrameLoop::Current();
    if (!loop)
        return;
    if (loop->input().BackPressed())
        OnClick_BannerButton();
    HandleTouches();
}

void CABManager::HandleTouches() {
    auto* loop = FrameLoop::Current();
    const auto& touches = loop->input().touches();
    if (!panelOpen) {
        // The detail panel of a cabin button covers the cabin: no swipes behind it.
        if (detailedInfoOpen || extraInfoOpen || touches.size() != 1)
            return;
        const Touch& touch = touches.front();
        switch (touch.phase) {
            case TouchPhase::Began:
                fp = lp = touch.position;
                break;
            case TouchPhase::Moved:
                lp = touch.position;
                break;
            case TouchPhase::Ended: {
                lp = touch.position;
                CurrentPosition next = cab_gestures::AfterGesture(curPos, fp, lp, dragDistance);
                if (next != curPos) {
                    MoveTo(next);
                    Log::Info(std::string("Current pos: ") + PositionName(next));
                }
                break;
            }
            default:
                break;
        }
        return;
    }
    if (extraInfoOpen || !content)
        return;
    float unit = loop->UnitScale();
    float frameTime = static_cast<float>(loop->clock().DeltaTime());
    auto& rt = content->rect();
    Vec2 half{screenHalfWidth, screenHalfHeight};
    if (touches.size() == 1 && touches[0].phase == TouchPhase::Moved) {
        Vec2 p = half + rt.position;
        p = cab_gestures::Pan(p, touches[0].delta * (1 / unit), moveSpeed, frameTime, rt.scale.x,
                              half);
        rt.position = p - half;
    } else if (touches.size() == 2 &&
               (touches[0].phase == TouchPhase::Moved || touches[1].phase == TouchPhase::Moved)) {
        float scale = cab_gestures::Zoom(rt.scale.x, touches[0].position, touches[0].delta,
                                         touches[1].position, touches[1].delta, zoomSpeed,
                                         frameTime, minScale, maxScale);
        rt.position = {0, 0};
        rt.scale = {scale, scale};
    }
    // The mouse wheel zooms a panel on the desktop, by a step per notch, as a pinch would.
    for (const auto& turn : loop->input().wheelTurns()) {
        float scale = std::clamp(rt.scale.x + turn.notches * wheelZoomStep, minScale, maxScale);
        rt.position = {0, 0};
        rt.scale = {scale, scale};
    }
}

}  // namespace vireon
