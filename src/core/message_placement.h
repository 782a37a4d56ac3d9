// Where a message box (the notification box, the drawn toast) goes on the screen: above the
// bottom edge, clear of what the user is working with. Kept clear are the field being edited or
// holding the keyboard focus, with the label above it; the control pressed last (the user may
// well press it again); and the elements the screen names (a bar of controls). The box goes
// into the lowest band of the screen that holds it clear of every control shown, or, when no
// band is, clear of those at least; never above `minTop` (under the header and search band);
// when not even that fits, at the bottom.
//
// The box is placed when it is shown (so its first frame is drawn in place) and again each
// frame while it shows, as the focus moves.
#pragma once

#include <functional>
#include <optional>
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
    // The same, or nothing when no free band holds the box.
    static std::optional<float> FreeTop(float canvasHeight, float boxHeight, float minTop,
                                        float bottomMargin, float gap,
                                        std::vector<std::pair<float, float>> blocked);

private:
    // The shown part (inside every mask, on the screen) of each control that takes presses
    // under `e`, in screen pixels.
    void ShownControls(Element* e, Rect shown, const std::function<void(const Rect&)>& found) const;
};

}  // namespace vireon
