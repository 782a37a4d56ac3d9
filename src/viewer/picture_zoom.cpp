#include "viewer/picture_zoom.h"

#include <algorithm>

namespace vireon {

void PictureZoom::Reset(Vec2 viewSize, Vec2 pictureSize) {
    view_ = viewSize;
    picture_ = pictureSize;
    zoom_ = 1.0f;
    centre_ = view_ * 0.5f;
}

void PictureZoom::Resize(Vec2 viewSize) {
    // The picture point at the old view's centre, as a fraction of the drawn picture.
    Rect before = PictureRect();
    Vec2 middle = view_ * 0.5f;
    Vec2 fraction{before.w > 0 ? (middle.x - before.x) / before.w : 0.5f,
                  before.h > 0 ? (middle.y - before.y) / before.h : 0.5f};
    view_ = viewSize;
    Vec2 size = FittedSize() * zoom_;
    centre_ = view_ * 0.5f + Vec2{(0.5f - fraction.x) * size.x, (0.5f - fraction.y) * size.y};
    Clamp();
}

Vec2 PictureZoom::FittedSize() const {
    if (view_.x <= 0 || view_.y <= 0 || picture_.x <= 0 || picture_.y <= 0)
        return {0, 0};
    float scale = std::min(view_.x / picture_.x, view_.y / picture_.y);
    return picture_ * scale;
}

Rect PictureZoom::PictureRect() const {
    Vec2 size = FittedSize() * zoom_;
    return {centre_.x - size.x / 2, centre_.y - size.y / 2, size.x, size.y};
}

void PictureZoom::ZoomAt(float factor, Vec2 focus) {
    if (!(factor > 0))
        return;
    float zoom = std::clamp(zoom_ * factor, 1.0f, kMaxZoom);
    float applied = zoom / zoom_;
    // The focus point keeps its place on the picture: its distance from the centre grows with
    // the zoom.
    centre_ = focus + (centre_ - focus) * applied;
    zoom_ = zoom;
    Clamp();
}

void PictureZoom::PanBy(Vec2 delta) {
    centre_ = centre_ + delta;
    Clamp();
}

void PictureZoom::ToggleAt(Vec2 point) {
    if (fitted()) {
        ZoomAt(kDoubleTapZoom / zoom_, point);
    } else {
        zoom_ = 1.0f;
        centre_ = view_ * 0.5f;
    }
}

void PictureZoom::Clamp() {
    Vec2 size = FittedSize() * zoom_;
    auto clampAxis = [](float centre, float drawn, float view) {
        if (drawn <= view)
            return view / 2;
        // The near edge at or before 0, the far edge at or after the view's end.
        return std::clamp(centre, view - drawn / 2, drawn / 2);
    };
    centre_.x = clampAxis(centre_.x, size.x, view_.x);
    centre_.y = clampAxis(centre_.y, size.y, view_.y);
}

}  // namespace vireon
