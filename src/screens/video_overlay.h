// The fullscreen video overlay as a part of a screen (the page, visual-navigation and cabin view
// screens include it): a black backdrop, the video fitted to the screen with its proportions
// kept, a large play sign while paused, the subtitle line on a dark backing over the picture,
// and a control bar with the seek bar, ten-second skips, play/pause, the position label and the
// row of subtitle and speed choices (video_choices.h), sized for a gloved thumb. A tap anywhere on
// the picture plays or pauses.
//
// Elements, named as the controller's fields and handlers: `videoRoot` (the root, hidden until
// a caller shows it), `image`, `playButton`, `subtitles`, `slider`, `timeText`, and the buttons
// `ToggleVideo`, `Forward10`, `Back10`, `CloseVideo`.
//
// A screen adds the overlay before its notification box and fader, so that those draw above it:
//   FullscreenVideoPlayerManagerScript& videoManager = AddVideoOverlay(*root);
// and a caller opens a video with
//   videoManager.videoRoot->SetActive(true);
//   videoManager.videoToPlayUrl = currentPath + "videos/" + file;
//   videoManager.subtitleForVidFile = subtitlePathOrEmpty;
//   videoManager.Init();
#pragma once

#include "platform/ui/element.h"

namespace vireon {

class FullscreenVideoPlayerManagerScript;

// Builds the overlay as a child of `root`, hidden, and returns its controller.
FullscreenVideoPlayerManagerScript& AddVideoOverlay(Element& root);

}  // namespace vireon
