// The subtitle line of the video players: CaptionBox sizes the line's dark backing to its
// text each frame (no wider than `maxWidth`) and hides the backing while the text is empty.
#pragma once

#include "platform/ui/component.h"
#include "platform/ui/geometry.h"

namespace vireon {

class Text;

class CaptionBox : public Component {
public:
    CaptionBox(Text& text, float maxWidth, Vec2 padding)
        : text_(text), maxWidth_(maxWidth), padding_(padding) {}
    void Update() override;
    void Start() override { Update(); }

private:
    Text& text_;
    float maxWidth_;
    Vec2 padding_;
};

}  // namespace vireon
