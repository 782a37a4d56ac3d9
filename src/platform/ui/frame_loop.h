// The frame loop: one UI thread runs frames, each in a fixed order:
//   1. input for this frame is read (and pointer events delivered to widgets)
//   2. finished background work is handed over (MainThreadQueue)
//   3. components created since the last frame get their start step
//   4. the per-frame step of every enabled component on an active element, in tree order
//   5. tasks resume whose wait is over
//   6. delayed calls that are due run
//   7. layout, then the GUI pass, then drawing: only when what the frame shows changed (its
//      drawn state, see draw_state.h), the frame had input, or MarkChanged() was called;
//      otherwise the last drawn frame stays on the screen
//   8. end of frame: end-of-frame tasks resume, destroyed elements are swept, the preferences
//      are committed, and a requested screen change happens (old screen destroyed with all its
//      elements, components and tasks; the new one built, its load steps, then its start steps)
// The loop knows nothing of guides: screens are registered by name with a builder.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/clock.h"
#include "platform/runtime/scheduler.h"
#include "platform/ui/element.h"
#include "platform/ui/input.h"

namespace vireon {

class EventSystem;

// What a backend offers the loop: the clock, the screen, input and drawing.
class Backend {
public:
    virtual ~Backend() = default;
    virtual Clock& clock() = 0;
    virtual Vec2 ScreenSize() const = 0;  // pixels
    // Events since the last call (pointer, keys, text, quit).
    virtual std::vector<InputEvent> PollEvents() = 0;
    virtual void Draw(Element& root, float unitScale) = 0;
    // Called instead of Draw in a frame that shows nothing new (the last drawn frame stays):
    // what nothing holds any more (a destroyed picture's texture) can go.
    virtual void ReleaseUnused() {}
    // Waits until the next frame is due at the target rate (a window); returns at once headless.
    virtual void WaitForNextFrame(int targetFrameRate) = 0;
    virtual bool SaveScreenshot(const std::string& pngPath) = 0;
};

using ScreenBuilder = std::function<std::unique_ptr<Element>()>;

class FrameLoop;

// Keeps the current frame loop's drawing to at most `perSecond` frames a second for as long as
// it lives: for a screen that changes in every frame because of work under way (a download's
// progress, an installation's busy dots) and would otherwise take a core from that work to draw
// it. UI thread only; does nothing without a frame loop.
class DrawRateLimit {
public:
    explicit DrawRateLimit(int perSecond);
    ~DrawRateLimit();
    DrawRateLimit(const DrawRateLimit&) = delete;
    DrawRateLimit& operator=(const DrawRateLimit&) = delete;

private:
    FrameLoop* loop_;
    int perSecond_;
};

class FrameLoop {
public:
    // The reference size of the layout: screens are laid out 1080 units wide and scaled to the
    // screen's width, as on a phone held upright. On a screen wider than it is tall (a desktop
    // window, a tablet on its side) that would make every unit larger than the height can
    // hold, so there the scale is capped to keep the canvas at least kReferenceHeight units
    // tall, and the canvas grows wider instead.
    static constexpr float kReferenceWidth = 1080.f;
    static constexpr float kReferenceHeight = 1280.f;

    explicit FrameLoop(Backend& backend);
    ~FrameLoop();

    static FrameLoop* Current();

    void RegisterScreen(const std::string& name, ScreenBuilder builder);
    bool HasScreen(const std::string& name) const;
    // Requests a screen change at the end of this frame. The last request of a frame wins.
    void LoadScreen(const std::string& name);
    const std::string& CurrentScreenName() const { return currentName_; }
    Element* root() const { return root_.get(); }
    // Finds an element of the current screen by name or tag.
    Element* Find(const std::string& name) const;
    Element* FindByTag(const std::string& tag) const;

    // A subtree that outlives screen changes (the toast), kept above every screen's elements.
    // Its components awake when it is set and keep their tasks across screens.
    void SetOverlay(std::unique_ptr<Element> overlay);
    Element* overlay() const { return overlay_; }

    // Runs one frame.
    void RunFrame();
    // Runs frames until Quit() (a window) — the app's main loop.
    void Run();
    void Quit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }

    // Events that a flow adds to the next frame's input, after the backend's own.
    void InjectEvent(InputEvent event) { injected_.push_back(std::move(event)); }
    // Called at the end of each frame after the sweep (the app commits its preferences here).
    void SetEndOfFrameHook(std::function<void()> hook) { endOfFrameHook_ = std::move(hook); }

    int targetFrameRate() const { return targetFrameRate_; }
    void SetTargetFrameRate(int fps) { targetFrameRate_ = fps; }
    Vec2 ScreenSize() const { return backend_.ScreenSize(); }
    // Screen size in layout units.
    Vec2 CanvasSize() const;
    float UnitScale() const;
    const Input& input() const { return input_; }
    Clock& clock() { return backend_.clock(); }
    Scheduler& scheduler() { return scheduler_; }
    Backend& backend() { return backend_; }
    EventSystem& events() { return *events_; }

    // Book-keeping from elements and components.
    void QueueStart(Component* component);
    void Forget(Component* component);
    void NoteDestroyed() { sweepNeeded_ = true; }

    // Per-frame cost of steps 1 to 7 without drawing, of the last frame, in seconds.
    double lastUpdateSeconds() const { return lastUpdateSeconds_; }

    // Makes this frame draw (or the next one, when called after the drawing step), for a
    // change the drawn state does not show. Backends call it when the window must be painted
    // again (uncovered, resized).
    void MarkChanged() { changed_ = true; }
    // While a DrawRateLimit lives, a frame without input whose change is only in its drawn state
    // draws when at least 1/perSecond has passed since the last drawn frame (the lowest limit
    // of those alive counts); otherwise the change waits for a later frame. Input, a screen
    // change and MarkChanged still draw at once.
    void AddDrawRateLimit(int perSecond) { drawRateLimits_.push_back(perSecond); }
    void RemoveDrawRateLimit(int perSecond);
    // Frames drawn so far, and whether the last frame drew.
    std::uint64_t framesDrawn() const { return framesDrawn_; }
    bool lastFrameDrew() const { return lastFrameDrew_; }

private:
    void SwitchScreen();
    // Places the ring round the control with the keyboard focus (hidden without one); it is
    // the last child of the screen's root, above everything. True when the ring moved, shows
    // or hides: the screen then needs laying out again.
    bool PlaceFocusRing();
    void RunStartSteps();
    void UpdateTree(Element& e);
    void GuiTree(Element& e);

    Backend& backend_;
    Scheduler scheduler_;
    Input input_;
    std::unique_ptr<EventSystem> events_;
    std::map<std::string, ScreenBuilder> screens_;
    std::unique_ptr<Element> root_;
    Element* overlay_ = nullptr;
    Element* focusRing_ = nullptr;
    std::unique_ptr<Element> parkedOverlay_;  // held here while no screen is loaded
    std::string currentName_;
    std::string requestedName_;
    std::vector<Component*> pendingStart_;
    std::vector<Component*> starting_;  // the start steps being run now
    std::vector<InputEvent> injected_;
    std::function<void()> endOfFrameHook_;
    int targetFrameRate_ = 60;
    bool quitRequested_ = false;
    bool sweepNeeded_ = false;
    double lastUpdateSeconds_ = 0;
    bool changed_ = true;
    std::uint64_t drawnState_ = 0;
    std::vector<int> drawRateLimits_;
    double lastDrawTime_ = 0;
    std::uint64_t framesDrawn_ = 0;
    bool lastFrameDrew_ = false;
};

}  // namespace vireon
