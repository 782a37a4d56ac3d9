// Pointer events, delivered by the event system to components on the touched element or its
// parents. A press that is released over the same element without turning into a drag is a
// click; a press that moves further than the drag threshold goes to the nearest drag handler.
#pragma once

#include "platform/ui/geometry.h"

namespace vireon {

struct PointerEvent {
    int touchId = 0;
    Vec2 position;       // screen pixels
    Vec2 delta;          // movement since the last event, screen pixels
    Vec2 pressPosition;  // where the press began
};

class PointerHandler {
public:
    virtual ~PointerHandler() = default;
    // Whether the handler takes part at all (an interactable button, say).
    virtual bool AcceptsPointer() const { return true; }
    virtual bool HandlesClick() const { return false; }
    virtual bool HandlesDrag() const { return false; }
    virtual void OnPointerDown(const PointerEvent&) {}
    virtual void OnPointerUp(const PointerEvent&) {}
    virtual void OnPointerClick(const PointerEvent&) {}
    virtual void OnBeginDrag(const PointerEvent&) {}
    virtual void OnDrag(const PointerEvent&) {}
    virtual void OnEndDrag(const PointerEvent&) {}
    // A mouse-wheel turn over the element; true when the handler used it.
    virtual bool OnWheel(float /*notches*/) { return false; }
};

}  // namespace vireon
