// The guide's reading screens: "PageTemplate" (a page of rows) and "VisNavPage" (a picture with
// hotspots).
#pragma once

#include <memory>

#include "platform/ui/element.h"
#include "platform/ui/template.h"

namespace vireon {

std::unique_ptr<Element> BuildPageTemplate();
std::unique_ptr<Element> BuildVisNavPage();
// One hotspot of the visual-navigation screen; its root carries a VisNavButtonSetup.
const Template& HotspotTemplate();

}  // namespace vireon
