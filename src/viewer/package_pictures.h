// Loading a package's pictures for the page and visual-navigation screens: the one place where
// the viewer asks the platform to decode a picture, so the decoder behind it can change in one
// spot. Decoding runs in the background; the result arrives on the UI thread.
#pragma once

#include <string>

#include "platform/media/picture.h"
#include "platform/runtime/result.h"
#include "platform/runtime/task.h"

namespace vireon {

// Starts decoding the picture at a "file://" address (package_paths::PictureUrl). An empty
// address (a refused name) fails at once.
Pending<Result<PicturePtr>> LoadPackagePicture(const std::string& url);

}  // namespace vireon
