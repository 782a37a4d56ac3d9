// The inline video template (the cabin's controller detail panel instantiates it per button
// video, as its `buttonVidTemplate`): a rounded black frame holding the video with its
// proportions kept, a play sign while paused, the subtitle line on a dark backing and a
// fullscreen button. Its second child ("inlineVideo") carries the VideoPlayerManagerScript;
// elements are named as its fields: `image`, `playButton`, `subtitles`, and the button
// `PlayFullScreen`.
//
// Use:
//   Element& row = Instantiate(InlineVideoTemplate(), content);  // "InlineVideo#0"
//   auto* player = row.Child(1)->Get<VideoPlayerManagerScript>();
//   player->videoToPlayUrl = pathToVid; player->subtitleForVidFile = pathToSubs;
//   player->fullscreenVideo = overlay.videoRoot; player->fullscreenManager = &overlay;
//   player->Init();
#pragma once

#include "platform/ui/template.h"

namespace vireon {

// Instances are named "InlineVideo#i" and ask a layout for 620 units of height.
Template InlineVideoTemplate();

}  // namespace vireon
