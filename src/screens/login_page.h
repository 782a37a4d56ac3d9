// The UI definition of the login page ("LoginPage").
#pragma once

#include <memory>

#include "platform/ui/element.h"

namespace vireon {

std::unique_ptr<Element> BuildLoginPage();

}  // namespace vireon
