#include "app/element_queries.h"

#include "platform/ui/graphics.h"
#include "platform/ui/widgets.h"

namespace vireon {

bool Usable(const Element& e) {
    return !e.MarkedForDestruction() && e.ActiveInHierarchy();
}

// Every element of the tree in tree order, the root first.
void Walk(Element* e, const std::function<void(Element&)>& visit) {
    if (!e || e->destroyed())
        return;
    visit(*e);
    for (auto& child : e->children())
        Walk(child.get(), visit);
}

std::vector<Element*> ActiveNamed(Element* root, const std::string& name) {
    std::vector<Element*> found;
    Walk(root, [&](Element& e) {
        if (e.name() == name && Usable(e))
            found.push_back(&e);
    });
    return found;
}

bool IsInside(const Element* e, const Element* ancestor) {
    for (; e; e = e->parent()) {
        if (e == ancestor)
            return true;
    }
    return false;
}

// The handler that a touch on `e` would reach: the nearest enabled one on it or above it. When
// that one does not accept the pointer now (a button that is not interactable), the element
// cannot be pressed, even if a scroll view further up would take the touch.
PointerHandler* NearestHandler(Element* e) {
    for (; e; e = e->parent()) {
        for (auto& c : e->components()) {
            auto* h = dynamic_cast<PointerHandler*>(c.get());
            if (h && c->enabled())
                return h;
        }
    }
    return nullptr;
}

bool Pressable(Element& e) {
    PointerHandler* h = NearestHandler(&e);
    return h && h->AcceptsPointer();
}

// The first Text of the element, else the first shown Text in its subtree.
const Text* ShownText(const Element& e) {
    if (auto* own = e.Get<Text>())
        return own;
    const Text* found = nullptr;
    Walk(const_cast<Element*>(&e), [&](Element& child) {
        if (!found && Usable(child))
            found = child.Get<Text>();
    });
    return found;
}

nlohmann::json DumpElement(const Element& e) {
    const Rect& r = e.WorldRect();
    nlohmann::json node = {
        {"name", e.name()},
        {"tag", e.tag()},
        {"active", e.activeSelf()},
        {"activeInHierarchy", e.ActiveInHierarchy()},
        {"rect", {{"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}}},
    };
    if (auto* text = e.Get<Text>())
        node["text"] = text->text;
    if (auto* toggle = e.Get<Toggle>())
        node["isOn"] = toggle->isOn();
    if (auto* field = e.Get<InputField>())
        node["inputText"] = field->text();
    if (auto* selectable = e.Get<Selectable>())
        node["interactable"] = selectable->IsInteractable();
    nlohmann::json children = nlohmann::json::array();
    for (auto& child : e.children()) {
        if (!child->destroyed())
            children.push_back(DumpElement(*child));
    }
    if (!children.empty())
        node["children"] = std::move(children);
    return node;
}

}  // namespace vireon
