// The dialog templates: the yes/no question ("Popup") and the serial question ("SerialDialog").
// Instantiate one under the screen's root, call its Setup, then await its answer.
#pragma once

#include <memory>

#include "platform/ui/element.h"

namespace vireon {

std::unique_ptr<Element> MakePopupDialog();
std::unique_ptr<Element> MakeSerialDialog();

}  // namespace vireon
