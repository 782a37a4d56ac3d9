// The start page's offer of a guide's languages, for a guide without pages in the active one: a
// card under the header with a line and a button per language the guide has.
#pragma once

namespace vireon {

class Element;
class StartPageManager;

// Builds the card (hidden) and the button it is filled from, and hands both to the manager.
void BuildLanguageOffer(Element& root, StartPageManager& manager, float headerHeight);

}  // namespace vireon
