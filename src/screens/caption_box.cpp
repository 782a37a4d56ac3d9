/*
 * Measures the caption's preferred width first, then the height it takes when wrapped at that
 * width, and adds the padding to both to get the rect's size.
 */
#include "screens/caption_box.h"

#include <algorithm>

#include "platform/ui/element.h"
#include "platform/ui/graphics.h"

namespace vireon {

namespace {
constexpr float kBackingAlpha = 0.68f;
}  // namespace

void CaptionBox::Update() {
    Image* backing = element().Get<Image>();
    bool empty = text_.text.empty();
    if (backing)
        backing->color.a = empty ? 0.f : kBackingAlpha;
    // The rect keeps its last size while there is no text to measure.
    if (empty)
        return;
    float width = std::min(text_.PreferredWidth(), maxWidth_ - 2 * padding_.x);
    float height = text_.PreferredHeight(width);
    element().rect().sizeDelta = {width + 2 * padding_.x + 2, height + 2 * padding_.y};
}

}  // namespace vireon
