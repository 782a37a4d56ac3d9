// The input of one frame: touches with phase, position and delta (from mouse or touch screen),
// keys that went down in this frame, the back key, the virtual button "Jump", typed text, and
// files dropped on the window.
// The backend fills it at the start of each frame; flows inject events the same way.
//
// A frame shows each finger once, in one phase. When the events since the last frame hold more
// than one change of a finger that the phase cannot carry (a press and its release, as a quick
// click or a tap during a slow frame gives), the frame ends its input at the second change and
// the rest, in order, waits for the next frame: the press is seen in one frame and the release
// in the next, so every press reaches the widgets, however short.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

namespace vireon {

enum class TouchPhase : std::uint8_t {
    Began = 0,
    Moved = 1,
    Stationary = 2,
    Ended = 3,
    Canceled = 4
};

struct Touch {
    int id = 0;
    TouchPhase phase = TouchPhase::Began;
    Vec2 position;  // screen pixels
    Vec2 delta;     // since the last frame
};

enum class Key : std::uint8_t {
    Back = 0,  // Escape on the desktop, the Android back key
    Jump = 1,  // the virtual button "Jump": the space bar
    Num1 = 2,
    Num2 = 3,
    Enter = 4,
    Backspace = 5,
    Tab = 6,      // moves the keyboard focus to the next control
    BackTab = 7,  // Shift+Tab: to the previous one
    Left = 8,     // the text cursor of a field being edited
    Right = 9,
};

// Raw events as a backend or a flow reports them, in the order they happened.
struct InputEvent {
    enum class Type : std::uint8_t {
        PointerDown = 0,
        PointerMove = 1,
        PointerUp = 2,
        KeyDown = 3,
        Text = 4,
        Quit = 5,
        Wheel = 6,
        // A file dropped on the window; `text` is its path.
        FileDropped = 7
    };
    Type type = Type::PointerDown;
    int touchId = 0;
    Vec2 position;
    Key key = Key::Back;
    std::string text;
    // Wheel: notches turned, positive away from the user (the content moves down).
    float wheel = 0;
};

class Input {
public:
    const std::vector<Touch>& touches() const { return touches_; }
    std::size_t touchCount() const { return touches_.size(); }
    bool GetKeyDown(Key key) const;
    // Takes a key out of this frame's input: it has done its work (the keyboard focus pressed
    // a control with it) and must not do another.
    void ConsumeKey(Key key);
    bool BackPressed() const { return GetKeyDown(Key::Back); }
    bool GetButtonDown(const std::string& name) const {
        return name == "Jump" && GetKeyDown(Key::Jump);
    }
    const std::string& typedText() const { return typed_; }
    // Mouse-wheel turns of this frame, each at the pointer's position.
    struct WheelTurn {
        Vec2 position;
        float notches = 0;
    };
    const std::vector<WheelTurn>& wheelTurns() const { return wheel_; }
    // The paths of files dropped on the window in this frame.
    const std::vector<std::string>& droppedFiles() const { return dropped_; }

    // Builds this frame's state from the events held over from the last frame, then the events
    // since the last frame.
    void BeginFrame(const std::vector<InputEvent>& events);
    // Whether this frame took any event (also one held over from an earlier frame).
    bool hadEvents() const { return hadEvents_; }
    // Events that wait for the next frame.
    std::size_t heldEvents() const { return held_.size(); }

private:
    struct Finger {
        int id;
        Vec2 position;
        bool down;
    };
    std::vector<Touch> touches_;
    std::vector<Finger> fingers_;
    std::vector<Key> keysDown_;
    std::string typed_;
    std::vector<WheelTurn> wheel_;
    std::vector<std::string> dropped_;
    std::vector<InputEvent> held_;
    bool hadEvents_ = false;
};

}  // namespace vireon
