#include "platform/ui/event_system.h"

#include <cmath>

#include "platform/ui/graphics.h"
#include "platform/ui/widgets.h"

namespace vireon {

namespace {

// Depth-first from the top of the drawing order: later children are drawn above earlier ones,
// and children above their parent.
Element* RaycastIn(Element& e, Vec2 point, bool clippedOut) {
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
            if (Element* hit = RaycastIn(**it, point, clippedOut))
                return hit;
        }
    }
    if (clippedOut || !inside)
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

void EventSystem::Validate(Element* root) {
    std::erase_if(presses_, [root](const auto& item) {
        const Press& p = item.second;
        return !root || !InTree(root, p.hit) || !InTree(root, p.pressedElement) ||
               !InTree(root, p.draggingElement);
    });
}

Element* EventSystem::Raycast(Element& root, Vec2 point) const {
    return RaycastIn(root, point, false);
}

void EventSystem::Process(Element* root, const Input& input) {
    if (!root)
        return;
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
            Press press;
            press.hit = Raycast(*root, t.position);
            press.start = press.last = t.position;
            // The press goes to the nearest handler of any kind: a button inside a scroll view
            // gets the press, the scroll view gets the drag if the finger moves.
            press.pressed = FindHandler(press.hit, false, false, &press.pressedElement);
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
            } else if (t.phase == TouchPhase::Ended && press.pressed && press.pressedElement) {
                // A click needs the release over the pressed element (or something inside it).
                Element* under = Raycast(*root, t.position);
                for (Element* e = under; e; e = e->parent()) {
                    if (e == press.pressedElement) {
                        if (auto* h = FindHandler(press.hit, true, false))
                            h->OnPointerClick(ev);
                        break;
                    }
                }
            }
            presses_.erase(it);
        }
    }
}

}  // namespace vireon
