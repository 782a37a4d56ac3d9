// The UI definition of "Tutorials": the clip surface with its TutorialDemoScript and one row
// per demonstration clip that comes with the app (resources/tutorials/).
#pragma once

#include <memory>
#include <string>

#include "platform/ui/element.h"

namespace vireon {

std::unique_ptr<Element> BuildTutorialsPage();

// The file of a clip in the given interface language: "NAME.fi.mp4", "NAME.sv.mp4", and
// "NAME.en.mp4" for every other code.
std::string TutorialClipFile(const std::string& name, const std::string& language);

}  // namespace vireon
