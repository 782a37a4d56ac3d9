// The cabin view's gestures: the swipe between the three parts of the cabin picture, its zoom
// (two fingers or the mouse wheel) and, zoomed in, its one-finger pan; the one-finger pan of a
// controller panel and its two-finger (or mouse wheel) zoom. CabGestures
// holds their state and applies one frame's input; the arithmetic under it (cab_gestures::) is
// plain numbers, so that it can be checked apart from the view. Positions are screen positions
// with y growing downwards; the rules themselves do not depend on the direction of y.
//
// UI thread only (it reads the frame's input).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/input.h"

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

// The point of the cabin picture shown at the screen's centre (from the picture's centre, in
// layout units of the fitted picture), kept where the screen at `scale` shows only picture:
// within picture / 2 - half / scale on each axis (0 where the screen is the wider).
Vec2 ClampCentre(Vec2 centre, float scale, Vec2 picture, Vec2 half);

}  // namespace cab_gestures

struct RectTransform;

// The bounds and speeds of a panel's pan and zoom, as the screen sets them.
struct PanelTuning {
    float minScale = 1;
    float maxScale = 3;
    float zoomSpeed = 0.2f;
    float moveSpeed = 60;
    // The zoom of one notch of the mouse wheel.
    float wheelZoomStep = 0.25f;
};

class CabGestures {
public:
    // Which part of the cabin picture is in view.
    CurrentPosition curPos = CurrentPosition::Center;
    // The first and the last point of the one-finger gesture on the cabin picture.
    Vec2 fp;
    Vec2 lp;
    // The horizontal travel a swipe needs, in pixels.
    float dragDistance = 0;
    // Half the screen, in whole layout units: the centre a panel is panned around.
    float screenHalfWidth = 0;
    float screenHalfHeight = 0;

    // Takes the screen's measures: half the canvas (in layout units, integer halves) and a
    // tenth of its width in pixels as the swipe's travel.
    void Measure(Vec2 canvas, int screenWidthPixels);

    // Follows one frame's touches on the cabin picture (one finger only). When a gesture ends
    // as a swipe that changes the part in view, gives that part; curPos is left to the caller,
    // which moves the picture.
    std::optional<CurrentPosition> FollowSwipe(const std::vector<Touch>& touches);

    // One frame's touches and wheel turns on an open panel: one moving finger pans `panel`
    // within the bounds its scale allows, two fingers or the wheel zoom it and centre it.
    // `unit` is the pixels per layout unit, `frameTime` the frame's seconds.
    void MovePanel(const Input& input, float unit, float frameTime, const PanelTuning& tuning,
                   RectTransform& panel) const;

    // The cabin picture's zoom (1: fitted to the screen's height, the size the swipes work at)
    // and the point of it at the screen's centre (see ClampCentre).
    float cabinScale = 1;
    Vec2 cabinCentre;
    // One frame's input on the cabin picture (`picture`: its fitted size): the wheel and two
    // fingers zoom it about the screen's centre; zoomed in, one moving finger pans it. True
    // when the input was taken so (no swipe is followed then).
    bool ZoomCabin(const Input& input, float unit, float frameTime, const PanelTuning& tuning,
                   Vec2 picture);
};

}  // namespace vireon
