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
//
// Callbacks. A component that hands a callback to something it does not own (a button of
// another element, a call posted for later) must not be reached through it once it is gone: it
// hands over Callback(component, fn), which holds a ComponentHandle and does nothing after the
// component's destruction. Its own tasks and delayed calls need no handle: they end with it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/runtime/task.h"

namespace vireon {

class DrawStateHash;
class Element;

class Component {
public:
    virtual ~Component() {
        if (handleTarget_)
            *handleTarget_ = nullptr;
    }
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
    template <typename T>
    friend class ComponentHandle;
    Element* element_ = nullptr;
    bool enabled_ = true;
    bool started_ = false;
    // Shared with the component's handles; the destructor sets it to null. Made on the first
    // handle, so a component nobody holds a handle to pays nothing.
    mutable std::shared_ptr<Component*> handleTarget_;
};

// A reference to a component that may be destroyed before the reference is dropped, as
// ElementHandle is to an element: once the component is destroyed (with its element at the
// end of a frame, or with its screen) the handle is empty. A component whose element is only
// marked with Destroy() is still there until the sweep. Copyable; UI thread only.
template <typename T>
class ComponentHandle {
public:
    ComponentHandle() = default;
    // From a pointer, which may be null (an empty handle).
    ComponentHandle(T* component) {
        if (!component)
            return;
        if (!component->handleTarget_)
            component->handleTarget_ = std::make_shared<Component*>(component);
        target_ = component->handleTarget_;
    }

    // The component, or null when there never was one or it has been destroyed.
    T* get() const { return target_ && *target_ ? static_cast<T*>(*target_) : nullptr; }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    std::shared_ptr<Component*> target_;
};

// A callback that reaches `component` only while it lives: `fn` is a member function of T or a
// callable that takes T& first, followed by the callback's own arguments. After the component
// is gone, calling it does nothing.
//
//   button.AddListener(Callback(manager, &LoginPageManager::GetGuideButtonClicked));
//   row.AddListener(Callback(*this, [i](MyGuidesManager& m) { m.OpenStoredGuide(i); }));
template <typename T, typename F>
auto Callback(T& component, F fn) {
    static_assert(std::is_base_of_v<Component, T>, "a callback of a component");
    return [handle = ComponentHandle<T>(&component), fn = std::move(fn)](auto&&... args) {
        if (T* target = handle.get())
            std::invoke(fn, *target, std::forward<decltype(args)>(args)...);
    };
}

}  // namespace vireon
