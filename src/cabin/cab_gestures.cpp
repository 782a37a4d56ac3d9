/*
 * Turns touches and wheel turns into swipes between three positions, and into panning and zooming
 * of a panel or the cabin picture. The functions in cab_gestures are pure arithmetic; the
 * CabGestures methods feed them from the input and the object's fields. Measure has to run before
 * the gestures, and again when the canvas or screen changes, because it sets the swipe threshold
 * and the half sizes behind the limits. MovePanel writes to the RectTransform it is given,
 * ZoomCabin to the object's own scale and centre, and FollowSwipe returns the new position without
 * storing it.
 */
#include "cabin/cab_gestures.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/element.h"

namespace vireon {

const char* PositionName(CurrentPosition position) {
    switch (position) {
        case CurrentPosition::Left:
            return "Left";
        case CurrentPosition::Center:
            return "Center";
        case CurrentPosition::Right:
            return "Right";
    }
    return "Center";
}

namespace cab_gestures {

// Multiplies before dividing, since 10 / 100 in integers would be 0. A width of 1085 gives 108,
// the fraction dropped.
int DragDistance(int screenWidth) {
    return (screenWidth * 10) / 100;
}

// One gesture moves at most one position. With a threshold of 108, a drag from (600, 500) to (450,
// 520) has dx -150 and dy 20, so Center becomes Left, Right becomes Center, and Left stays.
CurrentPosition AfterGesture(CurrentPosition position, Vec2 first, Vec2 last, float dragDistance) {
    float dx = last.x - first.x;
    float dy = last.y - first.y;
    if (!(std::fabs(dx) > dragDistance && std::fabs(dx) > std::fabs(dy)))
        return position;
    if (dx < 0) {
        if (position == CurrentPosition::Center)
            return CurrentPosition::Left;
        if (position == CurrentPosition::Right)
            return CurrentPosition::Center;
        return position;
    }
    if (position == CurrentPosition::Center)
        return CurrentPosition::Right;
    if (position == CurrentPosition::Left)
        return CurrentPosition::Center;
    return position;
}

// Keeps p within half the screen times (scale - 1) of the middle: with a half width of 540, scale
// 2 allows 0 to 1080 and scale 1 pins it to 540. The scale must not be below 1, as std::clamp
// needs its lower bound first.
Vec2 Pan(Vec2 p, Vec2 delta, float moveSpeed, float frameTime, float scale, Vec2 screenHalf) {
    p.x += delta.x * moveSpeed * frameTime;
    p.y += delta.y * moveSpeed * frameTime;
    float s = scale - 1;
    p.x = std::clamp(p.x, screenHalf.x - screenHalf.x * s, screenHalf.x + screenHalf.x * s);
    p.y = std::clamp(p.y, screenHalf.y - screenHalf.y * s, screenHalf.y + screenHalf.y * s);
    return p;
}

float Zoom(float scale, Vec2 q0, Vec2 delta0, Vec2 q1, Vec2 delta1, float zoomSpeed,
           float frameTime, float minScale, float maxScale) {
    // Position minus delta is where the finger was before this move. Spreading from 200 to 260
    // apart makes d0 - d1 equal -60, so k is negative and the scale grows.
    Vec2 before0{q0.x - delta0.x, q0.y - delta0.y};
    Vec2 before1{q1.x - delta1.x, q1.y - delta1.y};
    float d0 = std::hypot(before0.x - before1.x, before0.y - before1.y);
    float d1 = std::hypot(q0.x - q1.x, q0.y - q1.y);
    float k = (d0 - d1) * zoomSpeed * frameTime;
    return std::clamp(scale - k, minScale, maxScale);
}

// Keeps the view inside the picture: 2000 wide at scale 2 with a half view of 540 leaves 1000 -
// 270, so the centre stays within 730 either way. A picture smaller than the view gives 0 and
// stays centred.
Vec2 ClampCentre(Vec2 centre, float scale, Vec2 picture, Vec2 half) {
    float s = scale > 0 ? scale : 1;
    float x = std::max(0.f, picture.x / 2 - half.x / s);
    float y = std::max(0.f, picture.y / 2 - half.y / s);
    return {std::clamp(centre.x, -x, x), std::clamp(centre.y, -y, y)};
}

}  // namespace cab_gestures

// The half sizes are in canvas units, cut to whole numbers, but the swipe threshold is in screen
// pixels because FollowSwipe compares raw touch positions with it.
void CabGestures::Measure(Vec2 canvas, int screenWidthPixels) {
    screenHalfWidth = static_cast<float>(static_cast<int>(canvas.x) / 2);
    screenHalfHeight = static_cast<float>(static_cast<int>(canvas.y) / 2);
    dragDistance = static_cast<float>(cab_gestures::DragDistance(screenWidthPixels));
}

std::optional<CurrentPosition> CabGestures::FollowSwipe(const std::vector<Touch>& touches) {
    if (touches.size() != 1)
        return std::nullopt;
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
            if (next != curPos)
                return next;
            break;
        }
        default:
            break;
    }
    return std::nullopt;
}

void CabGestures::MovePanel(const Input& input, float unit, float frameTime,
                            const PanelTuning& tuning, RectTransform& rt) const {
    const auto& touches = input.touches();
    Vec2 half{screenHalfWidth, screenHalfHeight};
    if (touches.size() == 1 && touches[0].phase == TouchPhase::Moved) {
        // The panel's position is an offset from the middle, while Pan limits a point around
        // `half`, so `half` is added before and taken off after.
        Vec2 p = half + rt.position;
        p = cab_gestures::Pan(p, touches[0].delta * (1 / unit), tuning.moveSpeed, frameTime,
                              rt.scale.x, half);
        rt.position = p - half;
    } else if (touches.size() == 2 &&
               (touches[0].phase == TouchPhase::Moved || touches[1].phase == TouchPhase::Moved)) {
        float scale = cab_gestures::Zoom(rt.scale.x, touches[0].position, touches[0].delta,
                                         touches[1].position, touches[1].delta, tuning.zoomSpeed,
                                         frameTime, tuning.minScale, tuning.maxScale);
        // Zooming recentres the panel, so an offset allowed at the old scale cannot lie outside
        // the limits of the new one.
        rt.position = {0, 0};
        rt.scale = {scale, scale};
    }
    // The mouse wheel zooms a panel on the desktop, by a step per notch, as a pinch would.
    for (const auto& turn : input.wheelTurns()) {
        float scale = std::clamp(rt.scale.x + turn.notches * tuning.wheelZoomStep, tuning.minScale,
                                 tuning.maxScale);
        rt.position = {0, 0};
        rt.scale = {scale, scale};
    }
}

}  // namespace vireon

namespace vireon {

// Returns true while two fingers are down, a wheel turned or the picture is zoomed in, even if
// nothing changed in this frame.
bool CabGestures::ZoomCabin(const Input& input, float unit, float frameTime,
                            const PanelTuning& tuning, Vec2 picture) {
    const auto& touches = input.touches();
    Vec2 half{screenHalfWidth, screenHalfHeight};
    float scale = cabinScale;
    if (touches.size() == 2 &&
        (touches[0].phase == TouchPhase::Moved || touches[1].phase == TouchPhase::Moved))
        scale = cab_gestures::Zoom(scale, touches[0].position, touches[0].delta,
                                   touches[1].position, touches[1].delta, tuning.zoomSpeed,
                                   frameTime, tuning.minScale, tuning.maxScale);
    for (const auto& turn : input.wheelTurns())
        scale = std::clamp(scale + turn.notches * tuning.wheelZoomStep, tuning.minScale,
                           tuning.maxScale);
    bool zooming = touches.size() == 2 || !input.wheelTurns().empty();
    // A smaller scale narrows the centre's limits, so the old centre is clamped again.
    if (scale != cabinScale) {
        cabinScale = scale;
        cabinCentre = cab_gestures::ClampCentre(cabinCentre, cabinScale, picture, half);
    }
    if (cabinScale <= 1)
        return zooming;
    // Zoomed in: a finger moves the picture with it.
    if (touches.size() == 1 && touches[0].phase == TouchPhase::Moved) {
        Vec2 moved = touches[0].delta * (1 / unit);
        // The centre moves against the finger, and by less the larger the scale: 100 units to the
        // right at scale 2 take it 50 to the left.
        cabinCentre = cab_gestures::ClampCentre(
            {cabinCentre.x - moved.x / cabinScale, cabinCentre.y - moved.y / cabinScale},
            cabinScale, picture, half);
    }
    return true;
}

}  // namespace vireon
