// The UI definition of "GeneralInstructionsPage": the machine-type and model drop-down lists,
// the get-instructions button and the download's progress.
#pragma once

#include <memory>

#include "platform/ui/element.h"

namespace vireon {

std::unique_ptr<Element> BuildGeneralInstructionsPage();

}  // namespace vireon
