// The UI definitions of the cabin flow: the cabin login screen ("CabinLogin"), the main menu
// ("MainMenu") and the cabin view ("CabinView"), and the parts they share.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/element.h"

namespace vireon {

class LanguageSettingsScript;

std::unique_ptr<Element> BuildCabinLogin();
std::unique_ptr<Element> BuildMainMenu();
std::unique_ptr<Element> BuildCabinView();

namespace cabin_ui {
// The language settings panel (element "languageSelection", tagged "LSS") and its download
// question, added to root; hidden until shown.
LanguageSettingsScript& LanguagePanel(Element& root, float top);
// A spinning ring of dots (a RotateScript), hidden.
Element& LoadingRing(Element& parent, const std::string& name, float size);
// The cabin flow's band at the top with a title.
Element& Banner(Element& root, const std::string& title, float height = 200);
}  // namespace cabin_ui

}  // namespace vireon
