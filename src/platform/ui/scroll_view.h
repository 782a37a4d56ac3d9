// A vertical scroll view: a viewport (the element itself, clipped by a Mask) and a content
// element that is moved up and down by drags. verticalNormalizedPosition is 1 at the top and 0
// at the bottom, as users of the position expect.
#pragma once

#include "platform/ui/component.h"
#include "platform/ui/pointer.h"

namespace vireon {

class Element;

class ScrollView : public Component, public PointerHandler {
public:
    Element* content = nullptr;
    float decelerationRate = 0.135f;  // velocity kept per second after a fling

    float VerticalNormalizedPosition() const;
    void SetVerticalNormalizedPosition(float position);
    // How far the content is scrolled, in layout units from the top.
    float offset() const { return offset_; }
    void SetOffset(float offset);
    float MaxOffset() const;
    // How many times the user has moved the content (a drag begun, a wheel turned), so that code
    // placing the view can tell when the user has taken it over.
    unsigned userMoves() const { return userMoves_; }

    bool HandlesDrag() const override { return true; }
    void OnBeginDrag(const PointerEvent& e) override;
    void OnDrag(const PointerEvent& e) override;
    void OnEndDrag(const PointerEvent& e) override;
    // One notch moves the content by kWheelStep layout units.
    static constexpr float kWheelStep = 120;
    bool OnWheel(float notches) override;
    void Update() override;
    // Called by the layout pass after the content's height is known.
    void ApplyOffset();

private:
    float offset_ = 0;
    float velocity_ = 0;
    bool dragging_ = false;
    float pendingNormalized_ = -1;
    unsigned userMoves_ = 0;
};

// A thin bar at the right edge of a scroll view that shows where in its content the view is:
// it appears while the content moves and for kLinger seconds after, and never when everything
// fits. It sits on the scroll view's element, after the ScrollView, and places `bar` (a child of
// that element, outside the content) in its per-frame step.
class ScrollIndicator : public Component {
public:
    static constexpr float kLinger = 1.0f;
    static constexpr float kMinLength = 60;
    ScrollView* view = nullptr;
    Element* bar = nullptr;
    float width = 12;
    float inset = 6;

    void Update() override;
    // Whether the bar shows now.
    bool showing() const { return showing_; }

private:
    float lastOffset_ = 0;
    double shownUntil_ = -1;
    bool showing_ = false;
};

}  // namespace vireon
