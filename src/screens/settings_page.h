// The UI definition of "Settings": the theme, the text size and the interface language, each a
// list of choices with the chosen one marked (controller: SettingsManager).
#pragma once

#include <memory>

#include "platform/ui/element.h"
#include "platform/ui/theme.h"

namespace vireon {

std::unique_ptr<Element> BuildSettingsPage();
// The entry to the settings as a row of a column (`GoToScene_Settings`): a sign and a label in
// `color`.
Element& SettingsEntryRow(Element& column, Tone color);

}  // namespace vireon
