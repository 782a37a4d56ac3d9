// The video players' signs, drawn by the app (white on transparent, smooth edges): the large
// play sign over a paused picture, and the play, pause, close and fullscreen signs of the
// controls.
#pragma once

#include "platform/media/picture.h"

namespace vireon {

enum class VideoIcon { BigPlay = 0, Play = 1, Pause = 2, Close = 3, Fullscreen = 4 };

PicturePtr VideoIconPicture(VideoIcon icon);

}  // namespace vireon
