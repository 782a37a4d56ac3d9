// Where a message box (the notification box, the drawn toast) goes on the screen: above the
// bottom edge, clear of what the user is working with. Kept clear are the field being edited or
// holding the keyboard focus, with the label above it; the control pressed last (the user may
// well press it again); and the elements the screen names (a bar of controls). When something
// kept clear is at the bottom, the box goes into the lowest free band of the screen that holds
// it, never above `minTop` (under the header); when no band holds it, it stays at the bottom.
//
// The box is placed when it is shown (so its first frame is drawn in place) and again each
// frame while it shows, as the focus moves.
#pragma once

#include <functional>
#include <vector>

#include "platform/ui/component.h"
#include "platform/ui/element.h"
#include "platform/ui/geometry.h"

namespace vireon {

class MessagePlacement : public Component {
public:
    // Layout units.
    static constexpr float kBottomMargin = 120;
    static constexpr float kGap = 24;
    // How far above a field its label reaches.
    static constexpr float kLabelReach = 100;

    // The element placed; its rectangle becomes anchored at the top centre of its parent.
    Element* box = nullptr;
    float minTop = 0;
    std::vector<ElementHandle> keepClear;
    // Further elements to keep clear, asked for each time (another message box).
    std::function<Element*()> alsoKeepClear;

    void Place();
    void Update() override;

    // The top of a box `boxHeight` high on a canvas `canvasHeight` high: as low as it goes
    // (`bottomMargin` above the bottom edge) outside the `blocked` bands (top and bottom in
    // layout units, each widened by `gap`), not above `minTop`; at the bottom when no free
    // band holds it.
    static float ClearTop(float canvasHeight, float boxHeight, float minTop, float bottomMargin,
                          float gap, std::vector<std::pair<float, float>> blocked);
};

}  // namespace vireon
