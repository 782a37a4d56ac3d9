// The arithmetic of looking at a picture closely: where a picture is drawn inside a view when
// it is zoomed and panned. Zoom 1 is the picture fitted to the view (its aspect kept, centred,
// as large as fits); it goes up to kMaxZoom. A picture larger than the view can be moved only
// as far as its edges reach the view's edges, never showing empty space on a side where it is
// larger; along a side where it is smaller than the view it stays centred.
//
// Everything is in the view's pixels, origin at its top left. A plain value type; no threads.
#pragma once

#include "platform/ui/geometry.h"

namespace vireon {

class PictureZoom {
public:
    static constexpr float kMaxZoom = 4.0f;
    // The zoom a double tap goes to from the fitted picture.
    static constexpr float kDoubleTapZoom = 2.0f;

    // Fitted and centred. A size with a side of 0 draws nothing.
    void Reset(Vec2 viewSize, Vec2 pictureSize);
    // The view changed size (the window was resized): the zoom stays, the point at the view's
    // centre stays at its centre as far as the edges allow.
    void Resize(Vec2 viewSize);

    // Zooms by `factor` (above 1 closer), keeping the point of the picture under `focus` under
    // it, as far as the zoom's limits and the picture's edges allow.
    void ZoomAt(float factor, Vec2 focus);
    // Moves the picture by `delta` (a finger's movement), within its edges.
    void PanBy(Vec2 delta);
    // A double tap: from the fitted picture to kDoubleTapZoom about `point`; from any other
    // zoom back to fitted.
    void ToggleAt(Vec2 point);

    float zoom() const { return zoom_; }
    bool fitted() const { return zoom_ <= 1.0f + kSameZoom; }
    // Where the picture is drawn.
    Rect PictureRect() const;

private:
    static constexpr float kSameZoom = 1e-3f;
    Vec2 FittedSize() const;
    void Clamp();

    Vec2 view_;
    Vec2 picture_;
    float zoom_ = 1.0f;
    Vec2 centre_;  // the picture's centre in the view
};

}  // namespace vireon
