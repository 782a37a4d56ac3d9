// The UI definition of the serial scan ("ScanSerial").
#pragma once

#include <memory>

#include "platform/ui/element.h"

namespace vireon {

std::unique_ptr<Element> BuildScanSerial();

class Button;
// The scan button that the two login screens put beside their serial field: a square touch
// target with a viewfinder sign, named after its handler "ScanSerialButtonClicked", `size`
// units on each side.
Button& ScanSerialButton(Element& parent, float size);

}  // namespace vireon
