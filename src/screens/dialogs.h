// The dialog templates: the yes/no question ("Popup") and the serial question ("SerialDialog").
// Instantiate one under the screen's root (it becomes "Popup#0"), call its Setup, then await its
// answer.
#pragma once

#include <memory>

#include "platform/ui/template.h"

namespace vireon {

// The root carries a PopupSetupScript.
const Template& PopupDialog();
// The root carries a SerialDialogSetupScript.
const Template& SerialDialog();

}  // namespace vireon
