// The UI definition of "Tutorials": the clip surface with its TutorialDemoScript and one row
// per demonstration clip that comes with the app (resources/tutorials/).
#pragma once

#include <memory>

#include "platform/ui/element.h"

namespace vireon {

std::unique_ptr<Element> BuildTutorialsPage();

}  // namespace vireon
