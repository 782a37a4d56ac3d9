/*
 * Turns finger positions and movements into the next side in view, panel centre or panel scale.
 * The functions keep no state: the caller passes in the current value and stores the result.
 */
#include "cabin/cab_gestures.h"

#include <algorithm>
#include <cmath>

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

// Multiplying first keeps precision: 1085 gives 10850 / 100 = 108, while dividing first would give
// 100.
int DragDistance(int screenWidth) {
    return (screenWidth * 10) / 100;
}

CurrentPosition AfterGesture(CurrentPosition position, Vec2 first, Vec2 last, float dragDistance) {
    float dx = last.x - first.x;
    float dy = last.y - first.y;
    // Both comparisons are strict: with a threshold of 108, dx = 108 or a 150 by 150 diagonal
    // changes nothing.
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

Vec2 Pan(Vec2 p, Vec2 delta, float moveSpeed, float frameTime, float scale, Vec2 screenHalf) {
    p.x += delta.x * moveSpeed * frameTime;
    p.y += delta.y * moveSpeed * frameTime;
    float s = scale - 1;
    // At scale 1 only the centre is left; at 1.5 with a half of 540 the range is 270 to 810. Below
    // 1 the bounds would cross, which std::clamp does not allow.
    p.x = std::clamp(p.x, screenHalf.x - screenHalf.x * s, screenHalf.x + screenHalf.x * s);
    p.y = std::clamp(p.y, screenHalf.y - screenHalf.y * s, screenHalf.y + screenHalf.y * s);
    return p;
}

float Zoom(float scale, Vec2 q0, Vec2 delta0, Vec2 q1, Vec2 delta1, float zoomSpeed,
           float frameTime, float minScale, float maxScale) {
    Vec2 before0{q0.x - delta0.x, q0.y - delta0.y};
    Vec2 before1{q1.x - delta1.x, q1.y - delta1.y};
    float d0 = std::hypot(before0.x - before1.x, before0.y - before1.y);
    float d1 = std::hypot(q0.x - q1.x, q0.y - q1.y);
    // Fingers going from 200 to 300 apart, with speed 0.5 and frame time 0.02, give k = -1, so
    // scale 1 becomes 2 if maxScale allows.
    float k = (d0 - d1) * zoomSpeed * frameTime;
    return std::clamp(scale - k, minScale, maxScale);
}

}  // namespace cab_gestures
}  // namespace vireon
