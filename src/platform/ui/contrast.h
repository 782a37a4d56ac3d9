// How readable the shown texts and control outlines are: walks a laid-out element tree in the
// renderer's order and measures each shown text against what is drawn behind it, the nearest
// opaque fill with the translucent ones above it blended in (WCAG 2 contrast ratio). Pictures
// and video frames have unknown colours: a text over one must sit on a backing of our own,
// which is then measured over both a black and a white picture, the worse counting.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/geometry.h"

namespace vireon {

class Element;

// The contrast ratio of two opaque colours, from 1 (the same) to 21 (black on white).
double ContrastRatio(Color a, Color b);
// `top` drawn over an opaque `bottom` with the given opacity.
Color Blend(Color top, float alpha, Color bottom);

struct ContrastRules {
    float largeTextSize = 63;  // texts this size and larger (layout units) need only `large`
    double normal = 4.5;
    double large = 3.0;
    double outline = 3.0;  // a control's outline against what surrounds the control
};

struct ContrastFinding {
    std::string path;  // the element's names from the root, "Canvas/Header/titleText"
    std::string what;  // the text (its start), or "outline"
    double ratio = 0;  // 0: over a picture without a backing
    double needed = 0;
    Color foreground;
    Color background;
};

// Every shown text and control outline of the tree below the rules' ratio. Only what is shown
// is measured: active, not faded out, its centre on the screen and inside its masks.
std::vector<ContrastFinding> FindLowContrast(const Element& root, const ContrastRules& rules = {});
// One line per finding, for a test's or a flow's failure message.
std::string DescribeFindings(const std::vector<ContrastFinding>& findings);

}  // namespace vireon
