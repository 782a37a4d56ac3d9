// Turns touches into pointer events: finds the topmost graphic under a touch that takes touches,
// presses the nearest pointer handler above it, and decides between a click and a drag. Also
// finds what covers a point, so flows can tell when an element they press is hidden.
//
// The control under a touch when it goes down takes the press; it is a click when the finger
// lifts over that control, even if something appeared over it in between.
//
// The keyboard focus: Tab and Shift+Tab move it through the controls a touch could reach now
// (on the screen, not covered by a popup), in reading order (top to bottom, then left to
// right); Enter and Space press the focused control as a tap would. A touch clears it, and so
// does the control going out of reach (hidden with its panel, covered by a popup): the focus
// belongs to what the user sees.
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
    // The least height and width, in layout units, of where a touch presses a button or a
    // toggle: a control drawn smaller takes touches in that much round its centre (the app
    // sets it; 0 takes touches on the drawn rectangle only).
    float minTouchSize = 0;

    void Process(Element* root, Input& input);
    // The control that has the keyboard focus, or null.
    Element* keyboardFocus() const { return keyboardFocus_; }
    void SetKeyboardFocus(Element* e) { keyboardFocus_ = e; }
    // The controls the focus moves through now, in reading order.
    std::vector<Element*> FocusOrder(Element& root) const;
    // Whether a touch could reach the control now (see above).
    bool Reachable(Element& root, Element& control) const;
    // Clears the focus when its control is out of reach (after the frame's layout).
    void DropUnreachableFocus(Element& root);
    // The element hit at a screen point (topmost raycast target), or null.
    Element* Raycast(Element& root, Vec2 point) const;
    // The control (button, toggle, field) pressed last, by a touch or by the keyboard, while it
    // is on the screen; null once it has gone. Messages keep clear of it: the user may well
    // press it again.
    Element* lastPressed() const { return lastPressed_.get(); }
    // Forget presses on elements of a screen that is going away.
    void Reset() {
        presses_.clear();
        keyboardFocus_ = nullptr;
        lastPressed_ = {};
    }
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
    void ProcessKeys(Element& root, Input& input);
    std::map<int, Press> presses_;
    Element* keyboardFocus_ = nullptr;
    ElementHandle lastPressed_;
};

// The handler of the given kind nearest above (or on) `e` that accepts the pointer.
PointerHandler* FindHandler(Element* e, bool forClick, bool forDrag, Element** owner = nullptr);

}  // namespace vireon
