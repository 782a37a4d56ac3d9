/*
 * Turns drags, wheel turns and flings into a scroll offset, and places a bar that mirrors it.
 * Input and Update change only the numbers; ApplyOffset, run by layout, limits offset_ and writes
 * it to the content's rect. A requested normalized position waits in pendingNormalized_, where -1
 * means none, until the content is taller than the view.
 */
#include "platform/ui/scroll_view.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"

namespace vireon {

float ScrollView::MaxOffset() const {
    if (!content)
        return 0;
    return std::max(0.f, content->Size().y - element().Size().y);
}

// Takes the value unchecked; the next ApplyOffset limits it. A waiting normalized position is
// dropped, as it would overwrite this one.
void ScrollView::SetOffset(float offset) {
    offset_ = offset;
    pendingNormalized_ = -1;
    velocity_ = 0;
}

float ScrollView::VerticalNormalizedPosition() const {
    float max = MaxOffset();
    if (pendingNormalized_ >= 0)
        return pendingNormalized_;
    return max > 0 ? 1.f - std::clamp(offset_ / max, 0.f, 1.f) : 1.f;
}

void ScrollView::SetVerticalNormalizedPosition(float position) {
    // The content's height may not be known yet (rows still arriving); the position is applied
    // at the next layout pass.
    pendingNormalized_ = std::clamp(position, 0.f, 1.f);
    velocity_ = 0;
}

void ScrollView::ApplyOffset() {
    if (!content)
        return;
    float max = MaxOffset();
    if (pendingNormalized_ >= 0) {
        offset_ = (1.f - pendingNormalized_) * max;
        // With nothing to scroll yet the request stays: position 0 gives offset 0 now, and 800
        // once max has grown to 800.
        if (max > 0)
            pendingNormalized_ = -1;
    }
    // A drag may pull up to 200 units past either end; the first layout after release brings the
    // content back.
    if (!dragging_)
        offset_ = std::clamp(offset_, 0.f, max);
    content->rect().anchorMin = {0, 0};
    content->rect().anchorMax = {1, 0};
    content->rect().pivot = {0.5f, 0};
    // As wide as the view: wider, the mask would cut off the content's side margins.
    content->rect().sizeDelta.x = 0;
    content->rect().position = {0, -offset_};
}

void ScrollView::OnBeginDrag(const PointerEvent&) {
    dragging_ = true;
    ++userMoves_;
    velocity_ = 0;
    pendingNormalized_ = -1;
}

void ScrollView::OnDrag(const PointerEvent& e) {
    // Deltas are screen pixels, offsets layout units: at scale 2, moving 30 pixels up adds 15.
    float scale = element().WorldScale() > 0 ? element().WorldScale() : 1.f;
    float step = -e.delta.y / scale;
    offset_ = std::clamp(offset_ + step, -200.f, MaxOffset() + 200.f);
    auto* loop = FrameLoop::Current();
    double dt = loop ? loop->clock().DeltaTime() : 1.0 / 60;
    if (dt > 0)
        velocity_ = static_cast<float>(step / dt);
}

void ScrollView::OnEndDrag(const PointerEvent&) {
    dragging_ = false;
}

bool ScrollView::OnWheel(float notches) {
    if (dragging_)
        return true;
    ++userMoves_;
    pendingNormalized_ = -1;
    velocity_ = 0;
    offset_ = std::clamp(offset_ - notches * kWheelStep, 0.f, MaxOffset());
    return true;
}

void ScrollView::Update() {
    if (dragging_)
        return;
    auto* loop = FrameLoop::Current();
    float dt = loop ? static_cast<float>(loop->clock().DeltaTime()) : 1.f / 60;
    if (std::fabs(velocity_) > 1.f) {
        offset_ += velocity_ * dt;
        // The power makes the decay independent of the frame rate: 1000 units per second fall to
        // 135 after one second.
        velocity_ *= std::pow(decelerationRate, dt);
        float max = MaxOffset();
        if (offset_ < 0 || offset_ > max)
            velocity_ = 0;
    } else {
        velocity_ = 0;
    }
}

void ScrollIndicator::Update() {
    if (!view || !bar)
        return;
    auto* loop = FrameLoop::Current();
    double now = loop ? loop->clock().Now() : 0;
    float max = view->MaxOffset();
    float offset = std::clamp(view->offset(), 0.f, max);
    if (std::fabs(offset - lastOffset_) > 0.5f)
        shownUntil_ = now + kLinger;
    lastOffset_ = offset;
    // Requiring max > 0 also protects the division by max below.
    showing_ = max > 0 && now < shownUntil_;
    bar->SetActive(showing_);
    if (!showing_)
        return;
    float viewport = element().Size().y;
    float content = viewport + max;
    float track = std::max(0.f, viewport - 2 * inset);
    // A 600 viewport with max 1200 and inset 6 has a track of 588 and a bar of 196; at offset 600
    // its top is 202. The inner min keeps the clamp's bounds in order on a very short track.
    float length = std::clamp(track * viewport / content, std::min(kMinLength, track), track);
    float top = inset + (track - length) * (offset / max);
    auto& rt = bar->rect();
    rt.anchorMin = {1, 0};
    rt.anchorMax = {1, 0};
    rt.pivot = {1, 0};
    rt.sizeDelta = {width, length};
    rt.position = {-inset, top};
}

}  // namespace vireon
