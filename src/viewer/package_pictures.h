// Loading a package's pictures for the page and visual-navigation screens: the one place where
// the viewer asks the platform to decode a picture, so the decoder behind it can change in one
// spot. Decoding runs in the background; the result arrives on the UI thread.
#pragma once

#include <string>

#include "platform/media/picture.h"
#include "platform/runtime/result.h"
#include "platform/runtime/task.h"

namespace vireon {

class Element;

// Starts decoding the picture at a "file://" address (package_paths::PictureUrl), no larger
// than the box it is shown in (pixels; a side of 0 is free). An empty address (a refused
// name) fails at once.
Pending<Result<PicturePtr>> LoadPackagePicture(const std::string& url, PictureSize shownAt);

// The box a laid-out picture element shows its picture in: the element's width in pixels and,
// where its layout caps its height, that height. Before any layout (or without an element),
// the screen's width.
PictureSize ShownBox(const Element* picture);
// The box of a picture that spans the screen's width: the screen's width in pixels.
PictureSize ScreenWidthBox();
// The whole screen, for a picture fitted into it.
PictureSize ScreenBox();

}  // namespace vireon
