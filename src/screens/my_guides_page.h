// The UI definition of "MyGuides": the guides stored on the device, one row each, with the
// device's free space at the bottom (controller: MyGuidesManager).
#pragma once

#include <memory>

#include "platform/ui/element.h"

namespace vireon {

std::unique_ptr<Element> BuildMyGuidesPage();

}  // namespace vireon
