// Built-in pictures of the app (machine pictures, icons, the logo), loaded from the resource
// folder once and kept for the whole run: they are small and shown on many screens.
#pragma once

#include <string>

#include "platform/media/picture.h"

namespace vireon {

// A picture under the resource folder, e.g. "images/app_logo.png"; null (and logged) when
// it cannot be read.
PicturePtr LoadBuiltInPicture(const std::string& relativePath);

}  // namespace vireon
