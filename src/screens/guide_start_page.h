// The UI definitions of the guide's start page ("GuideStartPage", with the terms and safety
// panels) and of the info page ("InfoPage").
#pragma once

#include <memory>

#include "platform/ui/element.h"

namespace vireon {

std::unique_ptr<Element> BuildGuideStartPage();
std::unique_ptr<Element> BuildInfoPage();

}  // namespace vireon
