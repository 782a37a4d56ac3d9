// The back step of each screen. Going back is not a stack of screens: each screen pops one
// token from the page history and decides from it where to go and with which state. An empty
// history does nothing.
#pragma once

#include <string>

namespace vireon {

class FaderManager;

enum class BackScreen : int {
    GuideStartPage = 0,
    PageTemplate = 1,
    InfoPage = 2,
    HarbourStartPage = 3,
    GeneralInstructionsPage = 4,
    VisNavPage = 5,
    Tutorials = 6,
    MyGuides = 7,
};

// Pops a token (or, for the visual-navigation page, a visual-navigation id) and changes screen
// through the fader by the rules of `screen`. Returns the screen requested, or "" when the
// step did nothing.
std::string RunBackAction(BackScreen screen, FaderManager& fader);

}  // namespace vireon
