// Small look-keeping components of the video players:
//   CaptionBox sizes a subtitle line's dark backing to its text each frame (no wider than
//   `maxWidth`) and hides the backing while the text is empty;
//   PlayPauseSign shows the play sign while the player is paused and the pause sign while it
//   plays;
//   OverlayFit keeps the overlay's controls a fair share of a short (landscape) screen: below
//   1500 units of height they shrink with it, to no less than 0.6, and the picture takes the
//   room.
#pragma once

#include "platform/ui/component.h"
#include "platform/ui/geometry.h"

namespace vireon {

class Element;
class Image;
class Text;
class VideoPlayer;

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

class PlayPauseSign : public Component {
public:
    PlayPauseSign(VideoPlayer& player, Element& play, Element& pause)
        : player_(player), play_(play), pause_(pause) {}
    void Update() override;
    void Start() override { Update(); }

private:
    VideoPlayer& player_;
    Element& play_;
    Element& pause_;
};

class OverlayFit : public Component {
public:
    OverlayFit(Element& bar, Element& picture, Element& close, float barHeight)
        : bar_(bar), picture_(picture), close_(close), barHeight_(barHeight) {}
    void Update() override;
    void Start() override { Update(); }

private:
    Element& bar_;
    Element& picture_;
    Element& close_;
    float barHeight_;
};

}  // namespace vireon
