// The row of choices both video players show: "CC" turns subtitles on and off
// (`ToggleSubtitles`) and one button per speed (`ChangeSpeed_75` ... `ChangeSpeed_200`, labelled
// "0.75x" ... "2x"). What is chosen is marked by a yellow fill (the button's child
// "<name>Mark", shown only then), followed every frame, so a choice made in one player shows in
// the other.
#pragma once

#include "platform/ui/element.h"
#include "platform/ui/geometry.h"
#include "platform/ui/theme.h"

namespace vireon {

class VideoPlayback;

struct VideoChoicesLook {
    float width = 150;   // of one button
    float height = 110;  // of the row
    float gap = 20;
    float fontSize = 40;
    // The fill of a button not chosen: light on the overlay's dark bar, dark over a picture.
    Tone idle = palette::kOnStage.WithAlpha(0.14f);
};

// Builds the row as a child "videoChoices" of `parent`, its top left corner at `position`
// (from the parent's top left), and returns it. The row's width is six buttons and five gaps.
Element& AddVideoChoices(Element& parent, VideoPlayback& controller, Vec2 position,
                         const VideoChoicesLook& look);

}  // namespace vireon
