// The UI definitions of the harbour instructions: "HarbourStartPage" with the machine types,
// and the panel of the second step (the four topic buttons) that the page screen shows under a
// harbour folder's page "info".
#pragma once

#include <memory>

#include "platform/ui/element.h"

namespace vireon {

class FaderManager;

std::unique_ptr<Element> BuildHarbourStartPage();

// Whether the page screen about to be built shows a harbour folder's page "info" (from the app
// state), and the panel with its HarbourPageManager (page2) and the four buttons under `parent`.
bool ShowsHarbourInfoPage();
Element& HarbourTopicsPanel(Element& parent, FaderManager* fader);

}  // namespace vireon
