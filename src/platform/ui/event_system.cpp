#include "platform/ui/event_system.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/graphics.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/widgets.h"

namespace vireon {

namespace {

// The rectangle a touch on a pressable element lands in: at least `minTouch` layout units high
// and wide round its centre, however small it is drawn.
Rect TouchRect(const Element& e, float minTouch) {
    Rect r = e.WorldRect();
    if (minTouch <= 0)
        return r;
    auto* control = e.Get<Selectable>();
    if (!control || !control->HandlesClick())
        return r;
    float least = minTouch * e.WorldScale();
    if (r.w < least) {
        r.x -= (least - r.w) / 2;
        r.w = least;
    }
    if (r.h < least) {
        r.y -= (least - r.h) / 2;
        r.h = least;
    }
    return r;
}

// Whether a finger lifted at `point` is still over the pressed element: within the rectangle
// that takes its touches, inside every mask that clips it, and the element still shown and
// taking touches.
bool ReleasedOver(const Element& pressed, Vec2 point, float minTouch) {
    if (pressed.destroyed() || !pressed.ActiveInHierarchy())
        return false;
    if (!TouchRect(pressed, minTouch).Contains(point))
        return false;
    for (const Element* e = &pressed; e; e = e->parent()) {
        if (auto* group = e->Get<CanvasGroup>(); group && !group->blocksRaycasts)
            return false;
        if (e != &pressed && e->Get<Mask>() && !e->WorldRect().Contains(point))
            return false;
    }
    return true;
}

// Depth-first from the top of the drawing order: later children are drawn above earlier ones,
// and children above their parent.
Element* RaycastIn(Element& e, Vec2 point, bool clippedOut, float minTouch) {
    if (!e.activeSelf() || e.destroyed())
        return nullptr;
    if (auto* group = e.Get<CanvasGroup>(); group && !group->blocksRaycasts)
        return nullptr;
    bool masked = e.Get<Mask>() != nullptr;
    bool inside = e.WorldRect().Contains(point);
    if (masked && !inside)
        clippedOut = true;
    if (!clippedOut) {
        auto& children = e.children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (Element* hit = RaycastIn(**it, point, clippedOut, minTouch))
                return hit;
        }
    }
    if (clippedOut || !(inside || TouchRect(e, minTouch).Contains(point)))
        return nullptr;
    for (auto& c : e.components()) {
        auto* g = dynamic_cast<Graphic*>(c.get());
        if (g && g->raycastTarget && g->enabled())
            return &e;
    }
    return nullptr;
}

}  // namespace

PointerHandler* FindHandler(Element* e, bool forClick, bool forDrag, Element** owner) {
    for (; e; e = e->parent()) {
        for (auto& c : e->components()) {
            auto* h = dynamic_cast<PointerHandler*>(c.get());
            if (!h || !c->enabled() || !h->AcceptsPointer())
                continue;
            if ((forClick && h->HandlesClick()) || (forDrag && h->HandlesDrag()) ||
                (!forClick && !forDrag)) {
                if (owner)
                    *owner = e;
                return h;
            }
        }
    }
    return nullptr;
}

namespace {
bool InTree(Element* root, Element* target) {
    if (!target)
        return true;
    if (root == target)
        return true;
    for (auto& child : root->children()) {
        if (InTree(child.get(), target))
            return true;
    }
    return false;
}
}  // namespace

namespace {
// The element of the nearest scroll view that holds `e`, or null.
Element* ScrollViewOf(const Element& e) {
    for (Element* p = e.parent(); p; p = p->parent()) {
        if (auto* scroll = p->Get<ScrollView>(); scroll && scroll->enabled())
            return p;
    }
    return nullptr;
}

bool IsWithin(const Element* e, const Element* ancestor) {
    for (; e; e = e->parent()) {
        if (e == ancestor)
            return true;
    }
    return false;
}

// Scrolls the nearest scroll view round `e` so that `e` is wholly in view (its top first when
// it is taller than the view).
void ScrollIntoView(Element& e) {
    Element* view = ScrollViewOf(e);
    if (!view)
        return;
    auto& scroll = *view->Get<ScrollView>();
    float scale = view->WorldScale() > 0 ? view->WorldScale() : 1.f;
    const Rect& shown = view->WorldRect();
    const Rect& r = e.WorldRect();
    float offset = scroll.offset();
    if (r.y < shown.y || r.h > shown.h) {
        offset -= (shown.y - r.y) / scale;
    } else if (r.y + r.h > shown.y + shown.h) {
        offset += (r.y + r.h - shown.y - shown.h) / scale;
    }
    scroll.SetOffset(std::clamp(offset, 0.f, scroll.MaxOffset()));
}

}  // namespace

bool EventSystem::Reachable(Element& root, Element& e) const {
    if (e.destroyed() || !e.ActiveInHierarchy())
        return false;
    auto* control = e.Get<Selectable>();
    if (!control || !control->IsInteractable() || !control->HandlesClick())
        return false;
    // Reachable by a touch at its centre: on the screen and not under something else; a
    // control scrolled out of its scroll view counts when the view itself is reachable (the
    // focus scrolls it into view).
    Vec2 screen{root.WorldRect().w, root.WorldRect().h};
    Vec2 c = e.WorldRect().Center();
    Element* view = ScrollViewOf(e);
    Rect shown = view ? view->WorldRect().Intersect({0, 0, screen.x, screen.y})
                      : Rect{0, 0, screen.x, screen.y};
    if (view && !shown.Contains(c)) {
        Element* hit = shown.w > 0 && shown.h > 0 ? Raycast(root, shown.Center()) : nullptr;
        return hit && IsWithin(hit, view);
    }
    if (c.x < 0 || c.y < 0 || c.x >= screen.x || c.y >= screen.y)
        return false;
    Element* hit = Raycast(root, c);
    return hit && FindHandler(hit, false, false) == static_cast<PointerHandler*>(control);
}

std::vector<Element*> EventSystem::FocusOrder(Element& root) const {
    std::vector<Element*> order;
    std::vector<Element*> stack{&root};
    while (!stack.empty()) {
        Element* e = stack.back();
        stack.pop_back();
        if (!e->activeSelf() || e->destroyed())
            continue;
        for (auto it = e->children().rbegin(); it != e->children().rend(); ++it)
            stack.push_back(it->get());
        if (e->Get<Selectable>() && Reachable(root, *e))
            order.push_back(e);
    }
    // Reading order, level by level of the tree: two controls are ordered as the two branches
    // they sit in under their nearest common parent, top to bottom, then left to right (tops
    // within a few pixels count as one line). So columns that stand side by side are read one
    // after the other, not line by line across both.
    std::map<const Element*, std::vector<const Element*>> paths;
    for (const Element* e : order) {
        auto& path = paths[e];
        for (const Element* p = e; p; p = p->parent())
            path.push_back(p);
        std::reverse(path.begin(), path.end());
    }
    std::stable_sort(order.begin(), order.end(), [&paths](const Element* a, const Element* b) {
        const auto& pa = paths.at(a);
        const auto& pb = paths.at(b);
        std::size_t i = 0;
        while (i < pa.size() && i < pb.size() && pa[i] == pb[i])
            ++i;
        const Element* ba = i < pa.size() ? pa[i] : a;
        const Element* bb = i < pb.size() ? pb[i] : b;
        const Rect& ra = ba->WorldRect();
        const Rect& rb = bb->WorldRect();
        if (std::fabs(ra.y - rb.y) > 4)
            return ra.y < rb.y;
        return ra.x < rb.x;
    });
    return order;
}

namespace {
// The topmost active popup that the back key closes: the last one in drawing order.
ClosesOnBack* TopPopup(Element& e) {
    if (!e.activeSelf() || e.destroyed())
        return nullptr;
    auto& children = e.children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (ClosesOnBack* found = TopPopup(**it))
            return found;
    }
    auto* popup = e.Get<ClosesOnBack>();
    return popup && popup->enabled() ? popup : nullptr;
}
}  // namespace

void EventSystem::ProcessKeys(Element& root, Input& input) {
    if (input.GetKeyDown(Key::Back)) {
        if (ClosesOnBack* popup = TopPopup(root)) {
            input.ConsumeKey(Key::Back);
            if (popup->onBack) {
                auto handler = popup->onBack;
                handler();
            } else {
                popup->element().SetActive(false);
            }
        }
    }
    bool forward = input.GetKeyDown(Key::Tab);
    bool backward = input.GetKeyDown(Key::BackTab);
    InputField* editing = InputField::Focused();
    if (forward || backward) {
        std::vector<Element*> order = FocusOrder(root);
        Element* current = keyboardFocus_;
        if (!current && editing)
            current = &editing->element();
        if (editing)
            editing->EndEdit();
        auto it = std::find(order.begin(), order.end(), current);
        if (order.empty()) {
            keyboardFocus_ = nullptr;
        } else if (it == order.end()) {
            keyboardFocus_ = forward ? order.front() : order.back();
        } else {
            std::size_t i = static_cast<std::size_t>(it - order.begin());
            std::size_t n = order.size();
            keyboardFocus_ = order[forward ? (i + 1) % n : (i + n - 1) % n];
        }
        input.ConsumeKey(Key::Tab);
        input.ConsumeKey(Key::BackTab);
        if (keyboardFocus_)
            ScrollIntoView(*keyboardFocus_);
        // A field that gets the focus is ready for typing.
        if (auto* field = keyboardFocus_ ? keyboardFocus_->Get<InputField>() : nullptr)
            field->Focus();
        return;
    }
    if (!keyboardFocus_ || editing)
        return;  // a field being edited takes Enter and typed spaces itself
    Key press = input.GetKeyDown(Key::Enter) ? Key::Enter : Key::Jump;
    if (!input.GetKeyDown(press))
        return;
    auto* control = keyboardFocus_->Get<Selectable>();
    if (!control || !control->IsInteractable() || !keyboardFocus_->ActiveInHierarchy())
        return;
    input.ConsumeKey(press);
    lastPressed_ = keyboardFocus_;
    PointerEvent ev{
        0, keyboardFocus_->WorldRect().Center(), {}, keyboardFocus_->WorldRect().Center()};
    control->OnPointerClick(ev);
}

void EventSystem::DropUnreachableFocus(Element& root) {
    if (keyboardFocus_ && !Reachable(root, *keyboardFocus_))
        keyboardFocus_ = nullptr;
}

void EventSystem::Validate(Element* root) {
    std::erase_if(presses_, [root](const auto& item) {
        const Press& p = item.second;
        return !root || !InTree(root, p.hit) || !InTree(root, p.pressedElement) ||
               !InTree(root, p.draggingElement);
    });
    if (keyboardFocus_ && (!root || !InTree(root, keyboardFocus_)))
        keyboardFocus_ = nullptr;
    if (lastPressed_ && (!root || !InTree(root, lastPressed_.get())))
        lastPressed_ = {};
}

Element* EventSystem::Raycast(Element& root, Vec2 point) const {
    return RaycastIn(root, point, false, minTouchSize);
}

void EventSystem::Process(Element* root, Input& input) {
    if (!root)
        return;
    ProcessKeys(*root, input);
    // A wheel turn goes to the nearest handler under the pointer that takes it (a scroll view).
    for (const Input::WheelTurn& turn : input.wheelTurns()) {
        for (Element* e = Raycast(*root, turn.position); e; e = e->parent()) {
            bool used = false;
            for (auto& c : e->components()) {
                auto* h = dynamic_cast<PointerHandler*>(c.get());
                if (h && c->enabled() && h->AcceptsPointer() && h->OnWheel(turn.notches)) {
                    used = true;
                    break;
                }
            }
            if (used)
                break;
        }
    }
    for (const Touch& t : input.touches()) {
        PointerEvent ev{t.id, t.position, t.delta, t.position};
        if (t.phase == TouchPhase::Began) {
            keyboardFocus_ = nullptr;
            Press press;
            press.hit = Raycast(*root, t.position);
            press.start = press.last = t.position;
            // The press goes to the nearest handler of any kind: a button inside a scroll view
            // gets the press, the scroll view gets the drag if the finger moves.
            press.pressed = FindHandler(press.hit, false, false, &press.pressedElement);
            Element* control = nullptr;
            if (FindHandler(press.hit, true, false, &control) && control->Get<Selectable>())
                lastPressed_ = control;
            if (!press.pressed && InputField::Focused())
                InputField::Focused()->EndEdit();
            if (press.pressed) {
                if (auto* field = InputField::Focused();
                    field && static_cast<PointerHandler*>(field) != press.pressed) {
                    field->EndEdit();
                }
                press.pressed->OnPointerDown(ev);
            }
            presses_[t.id] = press;
            continue;
        }
        auto it = presses_.find(t.id);
        if (it == presses_.end())
            continue;
        Press& press = it->second;
        ev.pressPosition = press.start;
        if (t.phase == TouchPhase::Moved || t.phase == TouchPhase::Ended) {
            Vec2 moved = t.position - press.start;
            if (!press.dragging && std::hypot(moved.x, moved.y) > dragThreshold) {
                press.dragging = FindHandler(press.hit, false, true, &press.draggingElement);
                if (press.dragging)
                    press.dragging->OnBeginDrag(ev);
            } else if (press.dragging && t.phase == TouchPhase::Moved) {
                press.dragging->OnDrag(ev);
            }
        }
        if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) {
            if (press.pressed)
                press.pressed->OnPointerUp(ev);
            if (press.dragging) {
                press.dragging->OnEndDrag(ev);
            } else if (t.phase == TouchPhase::Ended && press.pressed && press.pressedElement &&
                       ReleasedOver(*press.pressedElement, t.position, minTouchSize)) {
                // The control that was under the finger when it went down takes the click, also
                // when something appeared over it before the finger lifted (a list arriving
                // between the two): the user pressed what they saw.
                if (auto* h = FindHandler(press.hit, true, false))
                    h->OnPointerClick(ev);
            }
            presses_.erase(it);
        }
    }
}

}  // namespace vireon
