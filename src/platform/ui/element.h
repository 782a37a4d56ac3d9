// Elements form the UI tree of a screen. An element has a name, a tag, an active flag, a rect
// transform and components, and owns its children and components. Elements are destroyed only
// at the end of a frame: Destroy() marks, the frame loop sweeps, so no list changes while it is
// walked. UI thread only.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/ui/component.h"
#include "platform/ui/geometry.h"

namespace vireon {

// Where an element sits in its parent, with y growing downwards. The anchors are fractions of the
// parent's rectangle ((0,0) its top left, (1,1) its bottom right): equal anchors pin the element
// to one point of the parent, apart ones stretch it with the parent. The element's size is the
// anchors' span plus sizeDelta; `position` moves the pivot (a fraction of the element's own
// rectangle) from the anchors' reference point; `scale` scales the element and its children
// around the pivot.
struct RectTransform {
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 position{0, 0};
    Vec2 sizeDelta{100, 100};
    Vec2 scale{1, 1};
};

class Element {
public:
    explicit Element(std::string name);
    ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& tag() const { return tag_; }
    void SetTag(std::string tag) { tag_ = std::move(tag); }

    // The own flag, and whether this element and all its parents are active.
    bool activeSelf() const { return active_; }
    bool ActiveInHierarchy() const;
    void SetActive(bool active);

    RectTransform& rect() { return rect_; }
    const RectTransform& rect() const { return rect_; }

    Element* parent() const { return parent_; }
    const std::vector<std::unique_ptr<Element>>& children() const { return children_; }
    std::size_t ChildCount() const { return children_.size(); }
    Element* Child(std::size_t index) const;
    Element* AddChild(std::unique_ptr<Element> child);
    Element& AddChild(std::string name);
    // Takes a child out of the tree without destroying it (the overlay that moves from screen
    // to screen).
    std::unique_ptr<Element> DetachChild(Element* child);
    // Moves the child to another index among its siblings (draw and layout order).
    void SetSiblingIndex(std::size_t index);
    std::size_t SiblingIndex() const;

    // Adds a component; its Awake() runs at once.
    template <typename T, typename... Args>
    T& Add(Args&&... args) {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *component;
        AttachComponent(std::move(component));
        return ref;
    }
    template <typename T>
    T* Get() const {
        for (auto& c : components_) {
            if (auto* t = dynamic_cast<T*>(c.get()))
                return t;
        }
        return nullptr;
    }
    template <typename T>
    T* GetInChildren() const {
        if (auto* t = Get<T>())
            return t;
        for (auto& child : children_) {
            if (auto* t = child->GetInChildren<T>())
                return t;
        }
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    // Finds a descendant (or this element) by name or tag, depth first in tree order. What is
    // marked for destruction (the element or a parent) is not found.
    Element* Find(const std::string& name);
    Element* FindByTag(const std::string& tag);
    void FindAllByTag(const std::string& tag, std::vector<Element*>& out);

    // Marks the element (and with it its subtree) for destruction at the end of the frame.
    void Destroy();
    // Marked itself; MarkedForDestruction() also counts a marked parent.
    bool destroyed() const { return destroyed_; }
    bool MarkedForDestruction() const;

    // Results of the last layout pass: the rectangle in screen pixels and the scale that maps
    // the element's own units to pixels.
    const Rect& WorldRect() const { return worldRect_; }
    float WorldScale() const { return worldScale_; }
    // The element's size in its own layout units, as of the last layout pass.
    Vec2 Size() const { return size_; }

    // The laid-out world rectangle, origin and scale. Set by the layout pass only.
    void SetLayoutResult(const Rect& world, Vec2 size, float scale) {
        worldRect_ = world;
        size_ = size;
        worldScale_ = scale;
    }

    // Removes destroyed children and their subtrees (the end-of-frame sweep).
    void SweepDestroyed();
    bool live() const { return live_; }

private:
    friend class FrameLoop;
    friend class ElementHandle;
    void AttachComponent(std::unique_ptr<Component> component);
    void NotifyActiveChanged(bool nowActive);
    // Called when the subtree joins the live screen tree: awakes and enables its components.
    void GoLive();
    void DestroyComponents();

    std::string name_;
    std::string tag_;
    bool active_ = true;
    bool destroyed_ = false;
    bool live_ = false;  // part of the loaded screen's tree (or the loaded root itself)
    RectTransform rect_;
    Element* parent_ = nullptr;
    std::vector<std::unique_ptr<Element>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    Rect worldRect_;
    Vec2 size_;
    float worldScale_ = 1.f;
    // Shared with the element's handles; the destructor sets it to null. Made on the first
    // handle, so an element nobody holds a handle to pays nothing.
    std::shared_ptr<Element*> handleTarget_;
};

// A reference to an element that may be destroyed before the reference is dropped: state that
// outlives the screen the element belongs to, or work that may finish after it. Once the
// element is destroyed (swept at the end of a frame, or gone with its screen) the handle is
// empty, so it can be tested instead of dangling. An element only marked with Destroy() is
// still there until the sweep. Copyable; UI thread only, like the elements.
class ElementHandle {
public:
    ElementHandle() = default;
    // From a pointer, which may be null (an empty handle).
    // Implicit, so that a handle takes the place of a pointer field without changing its users.
    ElementHandle(Element* element);

    // The element, or null when there never was one or it has been destroyed.
    Element* get() const { return target_ ? *target_ : nullptr; }
    Element* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

    friend bool operator==(const ElementHandle& a, const ElementHandle& b) {
        return a.get() == b.get();
    }

private:
    std::shared_ptr<Element*> target_;
};

}  // namespace vireon
