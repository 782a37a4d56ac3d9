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
};

}  // namespace vireon
