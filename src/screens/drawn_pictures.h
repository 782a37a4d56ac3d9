// Small pictures the app draws itself instead of shipping them: the tick box of the terms and
// the page header's bookmark.
#pragma once

#include "platform/media/picture.h"

namespace vireon {

// A rounded tick box, 96 x 96 pixels: ticked (green with a white tick) or empty (an outline).
PicturePtr TickBoxPicture(bool ticked);

// A bookmark ribbon in white, 96 x 96 pixels: filled (the page is bookmarked) or an outline.
PicturePtr BookmarkPicture(bool filled);

}  // namespace vireon
