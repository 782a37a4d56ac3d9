// The back step of each screen. Going back is not a stack of screens: each screen pops one
// token from the page history and decides from it where to go and with which state. An empty
// history does nothing.
#pragma once

#include <cstddef>
#include <optional>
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
// `steps` back steps of the page screen at once, as pressing back that often would end: the
// pages between are passed over (each lowers guideDepth as its back step would) and only the
// last step changes screen.
std::string RunPageBackSteps(int steps, FaderManager& fader);

// Where the user left each page on the way to the one shown, so that going back returns every
// page to its own place, while a page reached forward opens at its top. A page is known by its
// name and the depth at which it shows (the size of the page history then): a link from it
// pushes it, so the back step that pops it shows it at that depth again, and visual navigation,
// which pushes nothing, returns to it at the same depth.
//
// Remembers `offset` as the place of `page` shown at `depth`; the places of deeper pages are
// forgotten (the user has left them for good).
void RememberPagePlace(std::size_t depth, const std::string& page, float offset);
// The place remembered for `page` at `depth`, if any. Every place at `depth` or deeper is
// forgotten: a page that shows there now starts that part of the history afresh.
std::optional<float> TakePagePlace(std::size_t depth, const std::string& page);

}  // namespace vireon
