// The arithmetic of the cabin view's gestures, apart from the view so that it can be checked
// with plain numbers: the swipe between the three parts of the cabin picture, the one-finger pan
// of a controller panel and its two-finger zoom. Positions are screen positions with y growing
// downwards; the rules themselves do not depend on the direction of y.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/geometry.h"

namespace vireon {

// Which part of the cabin picture is in view. `Left`: the picture moved left (its right part
// shows); `Right`: moved right.
enum class CurrentPosition : std::uint8_t { Left = 0, Center = 1, Right = 2 };

const char* PositionName(CurrentPosition position);

namespace cab_gestures {

// 10 % of the screen width, in whole pixels (integer arithmetic, truncated).
int DragDistance(int screenWidth);

// The position after a one-finger gesture from `first` to `last`: a swipe needs more than
// dragDistance of horizontal travel and more horizontal than vertical travel; a leftward swipe
// steps Center -> Left and Right -> Center, a rightward one Center -> Right and Left -> Center.
// Towards a side already in view nothing changes.
CurrentPosition AfterGesture(CurrentPosition position, Vec2 first, Vec2 last, float dragDistance);

// The panel's centre after a pan step: p + delta * moveSpeed * frameTime, clamped on each axis to
// half ± half * (scale - 1), where scale is the panel's horizontal scale (for both axes).
Vec2 Pan(Vec2 p, Vec2 delta, float moveSpeed, float frameTime, float scale, Vec2 screenHalf);

// The panel's scale after a two-finger step: k = (d0 - d1) * zoomSpeed * frameTime, d0 the
// fingers' distance one frame ago and d1 now; the scale goes down by k, within [minScale,
// maxScale]. Pinching apart (d1 > d0) zooms in.
float Zoom(float scale, Vec2 q0, Vec2 delta0, Vec2 q1, Vec2 delta1, float zoomSpeed,
           float frameTime, float minScale, float maxScale);

}  // namespace cab_gestures
}  // namespace vireon
