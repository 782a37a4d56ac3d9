// Where a message box (the notification box, the drawn toast) goes on the screen: above the
// bottom edge, clear of what the user is working with. Kept clear are the field being edited or
// holding the keyboard focus, with the label above it; the control pressed last (the user may
// well press it again); the elements the screen names (a bar of controls); and a control the
// message names ("... sync again ..." over a "Sync again" button), the one the user is told to
// press. The box goes into the lowest band of the screen that holds it clear of every control
// shown; when no band is, where it covers the least of them (the lowest such place), still
// clear of those kept clear; never above `minTop` (under the header and search band); when not
// even that fits, at the bottom.
//
// The box is placed when it is shown (so its first frame is drawn in place), again each frame
// while it shows, as the focus moves, and when it comes onto a new screen (a toast outlives the
// screen it was shown on), before that screen is first drawn.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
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
    void OnEnable() override;

    // The top of a box `boxHeight` high on a canvas `canvasHeight` high: as low as it goes
    // (`bottomMargin` above the bottom edge) outside the `blocked` bands (top and bottom in
    // layout units, each widened by `gap`), not above `minTop`; nothing when no free band holds
    // the box.
    static std::optional<float> FreeTop(float canvasHeight, float boxHeight, float minTop,
                                        float bottomMargin, float gap,
                                        std::vector<std::pair<float, float>> blocked);

    // A control shown under the box's columns: its top and bottom, and how wide a part of it
    // lies under the box, in layout units.
    struct Shown {
        float top = 0;
        float bottom = 0;
        float width = 0;
    };
    // The top, between `minTop` and `bottomMargin` above the bottom edge, at which the box
    // covers the least area of the `shown` controls while clear of the `blocked` bands (widened
    // by `gap`); of equal places the lowest. Nothing when no place is clear of `blocked`.
    static std::optional<float> LeastCoveredTop(float canvasHeight, float boxHeight, float minTop,
                                                float bottomMargin, float gap,
                                                std::vector<std::pair<float, float>> blocked,
                                                const std::vector<Shown>& shown);
    // Whether `message` names the control labelled `label`: the label, in any case, as whole
    // words.
    static bool Names(std::string_view message, std::string_view label);

private:
    // The shown part (inside every mask, on the screen) of each control that takes presses
    // under `e`, in screen pixels.
    void ShownControls(Element* e, Rect shown,
                       const std::function<void(Element&, const Rect&)>& found) const;
};

}  // namespace vireon
