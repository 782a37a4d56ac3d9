// The interactive widgets: buttons, toggles, sliders, input fields and the pointer-event relay.
// Each reacts to pointer events from the event system; handlers run on the UI thread within
// the input step of the frame.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/component.h"
#include "platform/ui/graphics.h"
#include "platform/ui/pointer.h"

namespace vireon {

class Selectable : public Component, public PointerHandler {
public:
    bool interactable = true;
    // Whether this widget reacts now: interactable itself and in every canvas group above it.
    bool IsInteractable() const;
    bool AcceptsPointer() const override { return IsInteractable(); }
    bool pressed() const { return pressed_; }
    // While pressed, the widget's own image darkens (a clear touch area gets a light shade),
    // so the user sees the press land.
    void OnPointerDown(const PointerEvent&) override { SetPressed(true); }
    void OnPointerUp(const PointerEvent&) override { SetPressed(false); }
    void OnDisable() override { SetPressed(false); }
    static Color PressedColor(Color c);

private:
    void SetPressed(bool pressed);
    bool pressed_ = false;
    Color released_;
};

class Button : public Selectable {
public:
    std::vector<std::function<void()>> onClick;
    void AddListener(std::function<void()> fn) { onClick.push_back(std::move(fn)); }
    bool HandlesClick() const override { return true; }
    void OnPointerClick(const PointerEvent&) override { Click(); }
    // Runs the click handlers, as a press would.
    void Click();
};

// A two-state switch. Setting isOn runs the change handlers when the value changes; a toggle in
// a group switches the group's other toggles off when it goes on. `graphic` (the check mark) is
// shown only while on.
class ToggleGroup;
class Toggle : public Selectable {
public:
    std::vector<std::function<void(bool)>> onValueChanged;
    Element* graphic = nullptr;
    ToggleGroup* group = nullptr;

    bool isOn() const { return isOn_; }
    void SetIsOn(bool on);
    // Sets the value without running handlers (a screen's initial state).
    void SetIsOnWithoutNotify(bool on);

    bool HandlesClick() const override { return true; }
    void OnPointerClick(const PointerEvent&) override;
    void Start() override { ShowGraphic(); }

private:
    void ShowGraphic();
    bool isOn_ = false;
};

// Keeps at most one of its toggles on. With allowSwitchOff a toggle can be switched off by a
// press, leaving none on.
class ToggleGroup : public Component {
public:
    bool allowSwitchOff = true;
    std::vector<Toggle*> toggles;
    void Register(Toggle& t) {
        toggles.push_back(&t);
        t.group = this;
    }
    void NotifyOn(Toggle& on);
};

// A horizontal slider from 0 to maxValue. `fill` is stretched to the value and `handle` moved
// along; pressing and dragging set the value from the pointer's position.
class Slider : public Selectable {
public:
    float maxValue = 1;
    std::vector<std::function<void(float)>> onValueChanged;
    std::vector<std::function<void()>> onPointerDown;
    std::vector<std::function<void()>> onPointerUp;
    Element* fill = nullptr;
    Element* handle = nullptr;

    float value() const { return value_; }
    void SetValue(float v);
    void SetValueWithoutNotify(float v);

    bool HandlesDrag() const override { return true; }
    void OnPointerDown(const PointerEvent& e) override;
    void OnPointerUp(const PointerEvent& e) override;
    void OnBeginDrag(const PointerEvent& e) override { SetFromPointer(e.position); }
    void OnDrag(const PointerEvent& e) override { SetFromPointer(e.position); }
    // The fill and handle follow the value before layout (per-frame step) and again after any
    // change during the frame (GUI pass).
    void Update() override { ApplyValue(); }
    void OnEnable() override { ApplyValue(); }
    void OnGui() override { ApplyValue(); }

private:
    void ApplyValue();
    void SetFromPointer(Vec2 p);
    float value_ = 0;
};

// A one-line text field. A press focuses it and puts the text cursor where it landed; typed text
// arrives from the backend while focused and goes in at the cursor, Backspace deletes before it
// and the arrow keys move it; Enter or a press elsewhere ends the edit. `textComponent` shows the
// text (left-aligned), `placeholder` is shown while the text is empty, and `caret` (a thin bar,
// a child of the field) blinks at the cursor while the field is focused.
// `textArea` is the room the text shows in: a child of the field with a Mask, which
// `textComponent`'s element fills. A text wider than the room slides left inside it
// (scrollOffset()) so that the cursor stays in view; a text that fits stays where it is, at the
// room's left edge.
class InputField : public Selectable {
public:
    static constexpr double kBlinkPeriod = 1.0;  // on for the first half of each period
    Text* textComponent = nullptr;
    Element* placeholder = nullptr;
    Element* caret = nullptr;
    Element* textArea = nullptr;
    std::size_t characterLimit = 0;  // 0: no limit
    std::vector<std::function<void(const std::string&)>> onValueChanged;
    std::vector<std::function<void(const std::string&)>> onEndEdit;
    // Run when Enter ends the edit (after onEndEdit): the form's main button.
    std::vector<std::function<void()>> onSubmit;

    // Valid UTF-8: bytes set or typed that are not become U+FFFD.
    const std::string& text() const { return text_; }
    void SetText(const std::string& text);
    bool focused() const { return focused_; }
    void Focus();
    void EndEdit();
    // The text cursor: a byte offset into text() at a character boundary.
    std::size_t cursor() const { return cursor_; }
    // The character boundary nearest to a screen x over the text, as it is shown (scrolled).
    std::size_t CursorAt(float screenX) const;
    // How far the text is slid left inside its room, in layout units: 0 while it fits.
    float scrollOffset() const { return scroll_; }

    bool HandlesClick() const override { return true; }
    void OnPointerClick(const PointerEvent& e) override;
    void Update() override;
    void OnDisable() override;
    void Start() override { Refresh(); }

    // Called by the layout pass once the room is laid out, before the text and the caret are:
    // the text slides to what the room's width and the cursor ask for.
    void FitText();

    static InputField* Focused();
    // Forgets the focused field without ending its edit (the field is being destroyed).
    static void DropFocus();

private:
    // Focuses the field with the cursor at `cursor`.
    void BeginEdit(std::size_t cursor);
    void Refresh();
    void PlaceCaret();
    void PositionCaret();
    // Slides the text so that the cursor is inside the room, and no further than the text needs.
    void FollowCursor();
    // The screen x where the text begins, with the slide applied.
    float TextLeft() const;
    // The width of the text's first `bytes` as drawn, in layout units.
    float ShownWidth(std::size_t bytes) const;
    std::string text_;
    std::size_t cursor_ = 0;
    float scroll_ = 0;
    double blinkStart_ = 0;
    bool focused_ = false;
};

// Makes the back key close a popup before the screen's own back step runs: when the back key
// goes down, the event system runs `onBack` of the topmost active one (the last in drawing
// order; without a handler its element is hidden) and takes the key out of the frame's input.
class ClosesOnBack : public Component {
public:
    std::function<void()> onBack;
};

// Relays pointer events to handlers set by code (the video player's seek bar, a picture that
// reacts to touch).
class PointerRelay : public Component, public PointerHandler {
public:
    std::function<void(const PointerEvent&)> onDown, onUp, onClick, onBeginDrag, onDrag, onEndDrag;
    bool HandlesClick() const override { return static_cast<bool>(onClick); }
    bool HandlesDrag() const override { return onBeginDrag || onDrag || onEndDrag; }
    void OnPointerDown(const PointerEvent& e) override {
        if (onDown)
            onDown(e);
    }
    void OnPointerUp(const PointerEvent& e) override {
        if (onUp)
            onUp(e);
    }
    void OnPointerClick(const PointerEvent& e) override {
        if (onClick)
            onClick(e);
    }
    void OnBeginDrag(const PointerEvent& e) override {
        if (onBeginDrag)
            onBeginDrag(e);
    }
    void OnDrag(const PointerEvent& e) override {
        if (onDrag)
            onDrag(e);
    }
    void OnEndDrag(const PointerEvent& e) override {
        if (onEndDrag)
            onEndDrag(e);
    }
};

}  // namespace vireon
