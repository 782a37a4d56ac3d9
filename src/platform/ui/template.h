// Templates: named builders of element subtrees, and how a screen makes instances of them.
//
// A template is what a screen repeats: a row of a page, a hotspot, a marker, a language button,
// a dialog. `Instantiate` builds one under a parent and names the instance after the template
// with "#" and its index among the template's live instances under that parent ("Row#0",
// "Row#1"), so flows and tests can press the n-th row by name. The typed form returns the
// controller component on the instance's root, found by a checked lookup.
//
// `Require` is the one checked lookup: it returns the component of the named element and stops
// the program with a message naming the element (and the component type) when either is
// missing, so a screen that fetches a part by a name it never gave fails at once, loudly, and
// not with a null pointer in some later frame. Builders should hold what they make and need no
// lookup; Require is for the few places where a part is only reachable by its name.
//
// UI thread only, like every element.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include "platform/ui/element.h"

namespace vireon {

class Template {
public:
    using Builder = std::function<void(Element& root)>;

    Template() = default;
    // `build` fills the template's root, an element named `name`.
    Template(std::string name, Builder build);

    const std::string& name() const { return name_; }
    explicit operator bool() const { return static_cast<bool>(build_); }

    // One subtree, its root named after the template (not yet in any tree).
    std::unique_ptr<Element> Build() const;

private:
    std::string name_;
    Builder build_;
};

// Builds `t` as the last child of `parent`, named name + "#" + i, i one past the highest index
// of the template's instances standing under the parent (0 for the first).
Element& Instantiate(const Template& t, Element& parent);

namespace detail {
[[noreturn]] void MissingElement(std::string_view name, const char* type);
}

// The component T of the descendant of `root` (or `root` itself) named `name`; stops the
// program with a message naming both when there is none.
template <typename T>
T& Require(Element& root, const std::string& name) {
    Element* e = root.Find(name);
    T* t = e ? e->Get<T>() : nullptr;
    if (!t)
        detail::MissingElement(name, typeid(T).name());
    return *t;
}

// The component T on the element itself; stops the program when it has none.
template <typename T>
T& Require(Element& e) {
    T* t = e.Get<T>();
    if (!t)
        detail::MissingElement(e.name(), typeid(T).name());
    return *t;
}

// Instantiates `t` under `parent` and returns the controller T on the new instance's root.
template <typename T>
T& Instantiate(const Template& t, Element& parent) {
    return Require<T>(Instantiate(t, parent));
}

}  // namespace vireon
