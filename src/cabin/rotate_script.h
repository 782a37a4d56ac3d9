// Turns its element by -2 degrees (clockwise as the user sees it) every frame, a fixed step per
// frame whatever the frame time. Rect transforms carry no rotation, so the turn is applied to
// the element's children: each child sits on a circle of `radius` around the element's centre
// and moves round it with the element's angle (a ring of dots that spins).
#pragma once

#include "platform/ui/component.h"

namespace vireon {

class RotateScript : public Component {
public:
    static constexpr float kStepDegrees = -2.0f;
    float radius = 40;
    // The element's turn so far, in degrees.
    float angle = 0;

    void Start() override { Place(); }
    void Update() override;

private:
    void Place();
};

}  // namespace vireon
