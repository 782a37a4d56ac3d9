// What flows ask of the element tree: the active elements of a name, what a touch on an
// element would reach, the text an element shows, and the tree as JSON for `dump`. They look
// at the tree as a user sees it: only active, not destroyed elements count. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ui/element.h"
#include "platform/ui/pointer.h"

namespace vireon {

class Text;

// Not marked for destruction (nor any parent) and active in the hierarchy.
bool Usable(const Element& e);
// Every element of the tree in tree order, the root first.
void Walk(Element* e, const std::function<void(Element&)>& visit);
std::vector<Element*> ActiveNamed(Element* root, const std::string& name);
bool IsInside(const Element* e, const Element* ancestor);
// The handler that a touch on `e` would reach: the nearest enabled one on it or above it.
PointerHandler* NearestHandler(Element* e);
// A touch on the element reaches a handler that takes it now.
bool Pressable(Element& e);
// The first Text of the element, else the first shown Text in its subtree.
const Text* ShownText(const Element& e);
// The element and its subtree with names, tags, active flags, rects, texts and widget states.
nlohmann::json DumpElement(const Element& e);

}  // namespace vireon
