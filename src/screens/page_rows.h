// The row templates of the page screen: one per component kind of the package format, each a
// "Row" whose root carries a PageComponentSetup, with the pictures, labels and buttons that its
// Setup forms fill. Instances are named "Row#0", "Row#1", ...; inside them each button is named
// after the handler it runs ("LinkButtonClicked", "LinkButtonClicked_1", "VisNavButtonClicked",
// "VideoButtonClicked", "VideoButtonClicked_1"). Also the spacer after icon rows ("Margin"), the
// notice at the top of a page that cannot be shown whole ("pageNotice#0", its text
// "pageNoticeText") and the built-in icons.
#pragma once

#include <vector>

#include "platform/ui/template.h"
#include "viewer/page_manager.h"

namespace vireon {

// The component template table, in the order of the kinds table.
std::vector<PageComponentTemplate> PageRowTemplates();
const Template& MarginTemplate();
const Template& PageNoticeTemplate();
std::vector<Icon> BuiltInIcons();

}  // namespace vireon
