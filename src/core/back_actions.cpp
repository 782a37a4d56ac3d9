/*
 * Turns the histories kept in StaticVariables into one screen request through the fader.
 * RunBackAction takes one entry off and picks the screen from it, setting nextPage,
 * targetVisNavPage or guideDepth, where the step calls for it, before it asks for the change.
 * RunPageBackSteps discards the entries between and leaves the last step to RunBackAction. The two
 * page-place functions work apart from these, on pagePlaces alone.
 */
#include "core/back_actions.h"

#include "core/fader_manager.h"
#include "core/static_variables.h"

namespace vireon {

namespace {

// The name comes back even when the fader knows no such screen: LoadScene then only logs it.
std::string Go(FaderManager& fader, const std::string& screen) {
    fader.LoadScene(screen);
    return screen;
}

}  // namespace

// Erasing before the push keeps the new place the deepest: with places at depths 1, 2 and 3, one
// remembered at depth 2 drops the old 2 and 3 and leaves 1 and the new 2.
void RememberPagePlace(std::size_t depth, const std::string& page, float offset) {
    auto& places = StaticVariables::pagePlaces;
    std::erase_if(places, [depth](const PagePlace& p) { return p.depth >= depth; });
    places.push_back({depth, page, offset});
}

std::optional<float> TakePagePlace(std::size_t depth, const std::string& page) {
    auto& places = StaticVariables::pagePlaces;
    std::optional<float> found;
    for (const PagePlace& p : places) {
        if (p.depth == depth && p.page == page)
            found = p.offset;
    }
    // Comes after the search, since the place sought is itself among those erased; so it can be
    // taken only once. The places go even when the name did not match.
    std::erase_if(places, [depth](const PagePlace& p) { return p.depth >= depth; });
    return found;
}

std::string RunPageBackSteps(int steps, FaderManager& fader) {
    using SV = StaticVariables;
    // Starts at 1 because the last step is RunBackAction's: 3 steps drop two pages here, 1 step
    // drops none.
    for (int i = 1; i < steps; ++i) {
        if (SV::pageHistory.empty())
            return "";
        // Only looked at so far: a token that ends the walk must stay on the history for
        // RunBackAction to pop.
        const std::string token = SV::pageHistory.top();
        // Only pages lie between a page and a part of its trail; anything else ends the walk.
        if (token == "Login" || token == "MyGuides" || token == "StartPage" ||
            token == "Harbour1" || token == "Harbour2Page")
            break;
        SV::pageHistory.pop();
        SV::guideDepth -= 1;
    }
    return RunBackAction(BackScreen::PageTemplate, fader);
}

std::string RunBackAction(BackScreen screen, FaderManager& fader) {
    using SV = StaticVariables;
    if (screen == BackScreen::VisNavPage) {
        if (!SV::visnavHistory.empty()) {
            SV::targetVisNavPage = SV::visnavHistory.top();
            SV::visnavHistory.pop();
            return Go(fader, "VisNavPage");
        }
        return Go(fader, "PageTemplate");
    }
    // The guide list is reached from the login page only, and goes back there.
    if (screen == BackScreen::MyGuides)
        return Go(fader, "LoginPage");
    if (SV::pageHistory.empty())
        return "";
    std::string token = SV::pageHistory.top();
    SV::pageHistory.pop();

    switch (screen) {
        case BackScreen::GuideStartPage:
            if (token == "Login")
                return Go(fader, "LoginPage");
            if (token == "MyGuides")
                return Go(fader, "MyGuides");
            if (token == "GeneralInstructionsPage")
                return Go(fader, "GeneralInstructionsPage");
            return "";
        case BackScreen::PageTemplate:
            if (token == "Login")
                return Go(fader, "LoginPage");
            if (token == "MyGuides")
                return Go(fader, "MyGuides");
            if (token == "StartPage")
                return Go(fader, "GuideStartPage");
            if (token == "Harbour1")
                return Go(fader, "HarbourStartPage");
            if (token == "Harbour2Page") {
                // An instruction page of the harbour instructions returns to its page "info".
                SV::nextPage = "info";
                return Go(fader, "PageTemplate");
            }
            // What is left is taken as a page name. Only this way back lowers guideDepth; the
            // tokens above leave it alone.
            SV::nextPage = token;
            SV::guideDepth -= 1;
            return Go(fader, "PageTemplate");
        case BackScreen::InfoPage:
            if (token == "Login")
                return Go(fader, "LoginPage");
            if (token == "StartPage")
                return Go(fader, "GuideStartPage");
            SV::nextPage = token;
            return Go(fader, "PageTemplate");
        case BackScreen::HarbourStartPage:
            if (token == "Login")
                return Go(fader, "LoginPage");
            if (token == "Harbour1")
                return Go(fader, "HarbourStartPage");
            return "";
        case BackScreen::GeneralInstructionsPage:
        case BackScreen::Tutorials:
            if (token == "Login")
                return Go(fader, "LoginPage");
            return "";
        // Both have returned before the switch; they are listed so that it names every BackScreen.
        case BackScreen::VisNavPage:
        case BackScreen::MyGuides:
            break;
    }
    return "";
}

}  // namespace vireon
