/*
 * Links elements into an owning tree and carries lifecycle calls to their components. A subtree
 * built apart stays silent: flags and components are only stored until it joins a live parent,
 * when GoLive runs Awake, then OnEnable, then queues the starts. From then on SetActive and
 * AttachComponent notify at once, guided by live_ and the active flags up the parent chain.
 * Removal takes two steps, a mark by Destroy and a later SweepDestroyed on an ancestor, whose
 * destructor calls end the components and empty the handles.
 */
#include "platform/ui/element.h"

#include <algorithm>
#include <cassert>

#include "platform/runtime/scheduler.h"
#include "platform/ui/frame_loop.h"

namespace vireon {

void Component::StartTask(Task<> task) {
    Scheduler::Current().Start(this, std::move(task));
}

void Component::Invoke(const std::string& name, double delay, std::function<void()> fn) {
    Scheduler::Current().Invoke(this, name, delay, std::move(fn));
}

void Component::CancelInvoke(const std::string& name) {
    Scheduler::Current().CancelInvoke(this, name);
}

Element::Element(std::string name) : name_(std::move(name)) {}

Element::~Element() {
    // The components' OnDestroy still sees the element through its handles; after that they
    // are empty.
    DestroyComponents();
    // All handles share this one heap slot, so a single write empties every copy. The slot itself
    // lives on for as long as a handle holds it.
    if (handleTarget_)
        *handleTarget_ = nullptr;
}

ElementHandle::ElementHandle(Element* element) {
    if (!element)
        return;
    if (!element->handleTarget_)
        element->handleTarget_ = std::make_shared<Element*>(element);
    target_ = element->handleTarget_;
}

bool Element::ActiveInHierarchy() const {
    for (const Element* e = this; e; e = e->parent_) {
        if (!e->active_)
            return false;
    }
    return true;
}

void Element::SetActive(bool active) {
    if (active_ == active)
        return;
    // Under an inactive parent the flag flips but nothing changes in effect, so no component is
    // told. When that parent is switched on later, its own walk reads the new flag and reaches
    // this element then.
    bool parentActive = !parent_ || parent_->ActiveInHierarchy();
    active_ = active;
    if (parentActive && live_)
        NotifyActiveChanged(active);
}

void Element::NotifyActiveChanged(bool nowActive) {
    for (auto& c : components_) {
        if (nowActive) {
            c->OnEnable();
        } else {
            c->OnDisable();
        }
    }
    // A child whose own flag is off was inactive before and stays so, and its whole subtree is
    // skipped with it.
    for (auto& child : children_) {
        if (child->active_)
            child->NotifyActiveChanged(nowActive);
    }
}

Element* Element::Child(std::size_t index) const {
    return index < children_.size() ? children_[index].get() : nullptr;
}

Element* Element::AddChild(std::unique_ptr<Element> child) {
    assert(child && !child->parent_);
    Element* raw = child.get();
    raw->parent_ = this;
    children_.push_back(std::move(child));
    // Runs only once the parent link and the list entry are in place, because GoLive asks
    // ActiveInHierarchy, which climbs through parent_.
    if (live_)
        raw->GoLive();
    return raw;
}

Element& Element::AddChild(std::string name) {
    return *AddChild(std::make_unique<Element>(std::move(name)));
}

std::unique_ptr<Element> Element::DetachChild(Element* child) {
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (it->get() == child) {
            // Ownership moves out before the erase, which then drops only an empty pointer. The
            // caller owns the result; a pointer that is not a direct child gives null.
            auto owned = std::move(*it);
            children_.erase(it);
            owned->parent_ = nullptr;
            return owned;
        }
    }
    return nullptr;
}

std::size_t Element::SiblingIndex() const {
    if (!parent_)
        return 0;
    auto& siblings = parent_->children_;
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() == this)
            return i;
    }
    return 0;
}

void Element::SetSiblingIndex(std::size_t index) {
    if (!parent_)
        return;
    auto& siblings = parent_->children_;
    std::size_t from = SiblingIndex();
    // The index counts positions after the removal, so the last valid one is size - 1. Moving A to
    // 2 in A, B, C leaves B, C after the erase, and inserting at 2 gives B, C, A.
    index = std::min(index, siblings.size() - 1);
    auto self = std::move(siblings[from]);
    siblings.erase(siblings.begin() + from);
    siblings.insert(siblings.begin() + index, std::move(self));
}

void Element::AttachComponent(std::unique_ptr<Component> component) {
    component->element_ = this;
    Component* raw = component.get();
    // The component is stored and knows its element before Awake runs, so Awake can already look
    // it up there. The raw pointer stays good because the move transfers ownership, not the
    // object.
    components_.push_back(std::move(component));
    if (live_) {
        raw->Awake();
        if (ActiveInHierarchy())
            raw->OnEnable();
        if (auto* loop = FrameLoop::Current())
            loop->QueueStart(raw);
    }
}

void Element::GoLive() {
    // Awake every component of the subtree in tree order, then enable the active ones, as a
    // screen or a template arrives whole. Only the components the subtree holds now: one that
    // an Awake() adds joins a live element, so AttachComponent awakes, enables and queues it
    // itself, and a child that an Awake() adds goes live on its own.
    struct Arrival {
        Element* element;
        std::size_t components;
    };
    std::vector<Arrival> order;
    std::vector<Element*> stack{this};
    while (!stack.empty()) {
        Element* e = stack.back();
        stack.pop_back();
        e->live_ = true;
        order.push_back({e, e->components_.size()});
        // Pushed in reverse because the stack pops the last entry first: for children A and B, A
        // and its whole subtree are listed before B.
        for (auto it = e->children_.rbegin(); it != e->children_.rend(); ++it) {
            stack.push_back(it->get());
        }
    }
    for (const Arrival& a : order) {
        // Goes by index up to the recorded count, since an Awake that adds a component may
        // reallocate the vector and would invalidate an iterator.
        for (std::size_t i = 0; i < a.components; ++i)
            a.element->components_[i]->Awake();
    }
    for (const Arrival& a : order) {
        if (!a.element->ActiveInHierarchy())
            continue;
        for (std::size_t i = 0; i < a.components; ++i)
            a.element->components_[i]->OnEnable();
    }
    if (auto* loop = FrameLoop::Current()) {
        for (const Arrival& a : order) {
            // Components of inactive elements are queued too; unlike OnEnable, this pass does not
            // check the active state.
            for (std::size_t i = 0; i < a.components; ++i)
                loop->QueueStart(a.element->components_[i].get());
        }
    }
}

// A subtree marked for destruction is gone for every lookup, as it will be after the sweep.
Element* Element::Find(const std::string& name) {
    if (destroyed_)
        return nullptr;
    if (name_ == name)
        return this;
    for (auto& child : children_) {
        if (auto* found = child->Find(name))
            return found;
    }
    return nullptr;
}

Element* Element::FindByTag(const std::string& tag) {
    if (destroyed_)
        return nullptr;
    if (tag_ == tag)
        return this;
    for (auto& child : children_) {
        if (auto* found = child->FindByTag(tag))
            return found;
    }
    return nullptr;
}

void Element::FindAllByTag(const std::string& tag, std::vector<Element*>& out) {
    if (destroyed_)
        return;
    if (tag_ == tag)
        out.push_back(this);
    for (auto& child : children_)
        child->FindAllByTag(tag, out);
}

bool Element::MarkedForDestruction() const {
    for (const Element* e = this; e; e = e->parent_) {
        if (e->destroyed_)
            return true;
    }
    return false;
}

void Element::Destroy() {
    // Only this element's flag is set, not its descendants', which is why MarkedForDestruction
    // climbs the parents. The element stays in its parent's list until a sweep from above; its own
    // sweep looks at children only.
    destroyed_ = true;
    if (auto* loop = FrameLoop::Current())
        loop->NoteDestroyed();
}

void Element::SweepDestroyed() {
    for (std::size_t i = 0; i < children_.size();) {
        if (children_[i]->destroyed_) {
            // Take the child out first, so its destruction cannot touch the list being walked.
            auto doomed = std::move(children_[i]);
            // The index stays put after an erase, as the next child slides into the slot: in A, X,
            // B with X marked, B moves to 1 and is looked at next.
            children_.erase(children_.begin() + i);
            doomed->parent_ = nullptr;
            doomed.reset();
        } else {
            children_[i]->SweepDestroyed();
            ++i;
        }
    }
}

void Element::DestroyComponents() {
    // Children go first, so a component's OnDestroy runs after those of all elements below it,
    // while its own element's components are still allocated.
    for (auto& child : children_)
        child->DestroyComponents();
    for (auto& c : components_) {
        if (live_)
            c->OnDestroy();
        // Done for components that never went live as well, and before clear() frees them, while
        // the pointer is still valid.
        if (auto* loop = FrameLoop::Current())
            loop->Forget(c.get());
    }
    components_.clear();
    // The child destructors call DestroyComponents again but find empty lists, so no OnDestroy
    // runs twice.
    children_.clear();
}

}  // namespace vireon
