// Finds texts that a user cannot read whole on the current screen: a label whose text needs more
// room than its rectangle gives (cut), and two labels whose drawn text lies partly on the same
// place (overlapping). Only what shows counts: active elements, texts with something to show and
// not faded out, and only the part inside the screen and every clipping scroll view above them
// (a text scrolled out of view is fine, it is reachable by scrolling). A text drawn over another
// on an opaque panel of its own (a dialog, a header over a list) covers it rather than overlaps.
// UI thread only, after a layout pass.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/element.h"
#include "platform/ui/geometry.h"

namespace vireon {

// One line per problem, naming the element(s) and the text.
std::vector<std::string> TextFitProblems(Element& root, Vec2 screenSize);

}  // namespace vireon
