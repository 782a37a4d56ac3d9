/*
 * Walks an element tree depth first and folds what it meets into one running hash, in which order
 * counts. Addresses go in as well as values, so results compare only within one run of the
 * program.
 */
#include "platform/ui/draw_state.h"

#include <bit>
#include <functional>

#include "platform/ui/element.h"

namespace vireon {

namespace {

void AddElement(const Element& e, DrawStateHash& hash) {
    hash.Add(&e);
    if (!e.activeSelf()) {
        hash.Add(false);
        return;
    }
    const Rect& r = e.WorldRect();
    hash.Add(r.x);
    hash.Add(r.y);
    hash.Add(r.w);
    hash.Add(r.h);
    hash.Add(e.WorldScale());
    for (const auto& component : e.components()) {
        hash.Add(component.get());
        hash.Add(component->enabled());
        if (component->enabled())
            component->AddDrawState(hash);
    }
    // A destroyed element is gone at once, as it will be after the end-of-frame sweep.
    for (const auto& child : e.children()) {
        if (!child->destroyed())
            AddElement(*child, hash);
    }
    // Without this mark, B and C side by side under A would feed the same sequence as C inside B.
    hash.Add(std::uint64_t{0x2f});  // the end of this element's children
}

}  // namespace

// Hashes the exact bits, so even 0.0 and -0.0 count as different.
void DrawStateHash::Add(float value) {
    Add(static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(value)));
}

void DrawStateHash::Add(std::string_view text) {
    Add(static_cast<std::uint64_t>(std::hash<std::string_view>{}(text)));
    Add(static_cast<std::uint64_t>(text.size()));
}

std::uint64_t DrawStateOf(const Element& root) {
    DrawStateHash hash;
    AddElement(root, hash);
    return hash.value();
}

}  // namespace vireon
