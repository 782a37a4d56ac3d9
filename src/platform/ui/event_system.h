// Turns touches into pointer events: finds the topmost graphic under a touch that takes touches,
// presses the nearest pointer handler above it, and decides between a click and a drag. Also
// finds what covers a point, so flows can tell when an element they press is hidden.
#pragma once

#include <map>

#include "platform/ui/element.h"
#include "platform/ui/input.h"
#include "platform/ui/pointer.h"

namespace vireon {

class EventSystem {
public:
    // Movement in pixels after which a press becomes a drag.
    float dragThreshold = 12.f;

    void Process(Element* root, const Input& input);
    // The element hit at a screen point (topmost raycast target), or null.
    Element* Raycast(Element& root, Vec2 point) const;
    // Forget presses on elements of a screen that is going away.
    void Reset() { presses_.clear(); }
    // Drops presses whose elements were destroyed (after the end-of-frame sweep).
    void Validate(Element* root);

private:
    struct Press {
        Element* hit = nullptr;
        PointerHandler* pressed = nullptr;
        Element* pressedElement = nullptr;
        PointerHandler* dragging = nullptr;
        Element* draggingElement = nullptr;
        Vec2 start;
        Vec2 last;
    };
    std::map<int, Press> presses_;
};

// The handler of the given kind nearest above (or on) `e` that accepts the pointer.
PointerHandler* FindHandler(Element* e, bool forClick, bool forDrag, Element** owner = nullptr);

}  // namespace vireon
