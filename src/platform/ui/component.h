// A component is behaviour attached to an element: a widget, a layout rule or a controller.
// The element owns its components. Life cycle, all on the UI thread:
//   Awake()    when the component is added (for a screen: as the screen is built, before any
//              start step; this is the screen's load step)
//   Start()    once, before its first Update(): in the start step of the next frame, or right
//              after the screen's load steps for a screen that is being loaded
//   Update()   each frame while the component is enabled and its element active in the hierarchy
//   OnGui()    each GUI pass, after layout and before drawing
//   OnEnable() / OnDisable()  when the element becomes active or inactive in the hierarchy
//   OnDestroy() when the element is destroyed at the end of a frame; its tasks and delayed
//              calls are cancelled right after
#pragma once

#include <functional>
#include <string>

#include "platform/runtime/task.h"

namespace vireon {

class DrawStateHash;
class Element;

class Component {
public:
    virtual ~Component() = default;
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    Element& element() const { return *element_; }
    bool enabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool started() const { return started_; }

    virtual void Awake() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void OnGui() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    // Adds what this component draws to the frame's drawn state (see draw_state.h): a component
    // that draws adds every field its look depends on, so that a change of one redraws the
    // frame. Components that draw nothing add nothing.
    virtual void AddDrawState(DrawStateHash&) const {}

    // Starts a task owned by this component; it ends when the component does.
    void StartTask(Task<> task);
    // Runs `fn` once after `delay` seconds unless the component is gone by then.
    void Invoke(const std::string& name, double delay, std::function<void()> fn);
    void CancelInvoke(const std::string& name);

private:
    friend class Element;
    friend class FrameLoop;
    Element* element_ = nullptr;
    bool enabled_ = true;
    bool started_ = false;
};

}  // namespace vireon
