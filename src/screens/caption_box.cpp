/*
 * Refits the video overlay's parts every frame from current values, the caption backing from its
 * text, the two signs from the player and the controls from the canvas height, so nothing has to
 * report a change to them.
 */
#include "screens/caption_box.h"

#include <algorithm>

#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/video_player.h"

namespace vireon {

namespace {
constexpr float kBackingAlpha = 0.68f;
}  // namespace

void CaptionBox::Update() {
    Image* backing = element().Get<Image>();
    bool empty = text_.text.empty();
    if (backing)
        backing->color.a = empty ? 0.f : kBackingAlpha;
    if (empty)
        return;
    // The height is measured at the capped width, so wrapped lines count.
    float width = std::min(text_.PreferredWidth(), maxWidth_ - 2 * padding_.x);
    float height = text_.PreferredHeight(width);
    element().rect().sizeDelta = {width + 2 * padding_.x + 2, height + 2 * padding_.y};
}

void PlayPauseSign::Update() {
    bool playing = player_.isPlaying();
    if (play_.activeSelf() == playing)
        play_.SetActive(!playing);
    if (pause_.activeSelf() != playing)
        pause_.SetActive(playing);
}

void OverlayFit::Update() {
    FrameLoop* loop = FrameLoop::Current();
    if (!loop)
        return;
    Vec2 canvas = loop->CanvasSize();
    float s = std::clamp(canvas.y / 1500.f, 0.6f, 1.f);
    // Scaled about its bottom edge, and widened by 1/s so that it still spans the screen.
    bar_.rect().scale = {s, s};
    // With a canvas 1000 wide and 1200 high, s is 0.8 and 250 is added: 1250 times 0.8 is 1000
    // again.
    bar_.rect().sizeDelta = {canvas.x * (1.f / s - 1.f), barHeight_};
    close_.rect().scale = {s, s};
    float bottom = barHeight_ * s;
    picture_.rect().sizeDelta = {0, -bottom};
    picture_.rect().position = {0, -bottom / 2};
}

}  // namespace vireon
