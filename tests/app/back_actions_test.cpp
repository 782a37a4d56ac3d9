// The back step of each screen, by the token on top of the page history.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/back_actions.h"
#include "core/fader_manager.h"
#include "core/static_variables.h"
#include "platform/runtime/log.h"
#include "platform/ui/animator.h"
#include "support/app_harness.h"

namespace vireon {
namespace {

// One case of the table: the screen where back is pressed, the token on top of the history, and
// the result. expectedNextPage is "unchanged" where the step must leave nextPage alone.
struct BackRow {
    BackScreen screen;
    std::string token;
    std::string expectedScreen;  // "" when nothing happens
    std::string expectedNextPage;
    // Added to the starting depth of 3, so -1 expects 2.
    int depthChange;
};

class BackActionTest : public ::testing::TestWithParam<BackRow> {};

// Runs one table row from a known state. For PageTemplate with "page7", the history shrinks from
// two entries to one, nextPage becomes "page7" and the depth falls from 3 to 2.
TEST_P(BackActionTest, PopsOneTokenAndGoesWhereItSays) {
    testing::AppHarness app;
    app.Load("LoginPage");
    FaderManager* fader = FaderManager::Find();
    // An ASSERT, because the pointer is dereferenced below.
    ASSERT_NE(fader, nullptr);
    const BackRow& row = GetParam();
    // The entry underneath exposes a step that pops too much: a size of 1 afterwards means one
    // entry went.
    StaticVariables::pageHistory.push("bottom");
    StaticVariables::pageHistory.push(row.token);
    StaticVariables::guideDepth = 3;
    // No row uses this word as a token, so an untouched nextPage can be told from a written one.
    StaticVariables::nextPage = "unchanged";
    EXPECT_EQ(RunBackAction(row.screen, *fader), row.expectedScreen);
    // Holds for rows that open no screen too: a token the screen does not handle is still popped.
    EXPECT_EQ(StaticVariables::pageHistory.size(), 1u);
    EXPECT_EQ(StaticVariables::nextPage.value_or(""), row.expectedNextPage);
    EXPECT_EQ(StaticVariables::guideDepth, 3 + row.depthChange);
}

// The same token can act differently by screen: "page7" opens nothing from the guide start page,
// lowers the depth on PageTemplate and leaves the depth alone on InfoPage.
INSTANTIATE_TEST_SUITE_P(
    Table, BackActionTest,
    ::testing::Values(
        BackRow{BackScreen::GuideStartPage, "Login", "LoginPage", "unchanged", 0},
        BackRow{BackScreen::GuideStartPage, "GeneralInstructionsPage", "GeneralInstructionsPage",
                "unchanged", 0},
        BackRow{BackScreen::GuideStartPage, "page7", "", "unchanged", 0},
        BackRow{BackScreen::GuideStartPage, "MyGuides", "MyGuides", "unchanged", 0},
        BackRow{BackScreen::PageTemplate, "MyGuides", "MyGuides", "unchanged", 0},
        BackRow{BackScreen::PageTemplate, "Login", "LoginPage", "unchanged", 0},
        BackRow{BackScreen::PageTemplate, "StartPage", "GuideStartPage", "unchanged", 0},
        BackRow{BackScreen::PageTemplate, "Harbour1", "HarbourStartPage", "unchanged", 0},
        // An instruction page of the harbour returns to its page "info", not to a page of the
        // token's name.
        BackRow{BackScreen::PageTemplate, "Harbour2Page", "PageTemplate", "info", 0},
        BackRow{BackScreen::PageTemplate, "page7", "PageTemplate", "page7", -1},
        BackRow{BackScreen::InfoPage, "Login", "LoginPage", "unchanged", 0},
        BackRow{BackScreen::InfoPage, "StartPage", "GuideStartPage", "unchanged", 0},
        BackRow{BackScreen::InfoPage, "page7", "PageTemplate", "page7", 0},
        BackRow{BackScreen::HarbourStartPage, "Harbour1", "HarbourStartPage", "unchanged", 0},
        BackRow{BackScreen::HarbourStartPage, "other", "", "unchanged", 0},
        BackRow{BackScreen::GeneralInstructionsPage, "Login", "LoginPage", "unchanged", 0},
        BackRow{BackScreen::GeneralInstructionsPage, "other", "", "unchanged", 0}));

TEST(BackAction, EmptyHistoryDoesNothing) {
    testing::AppHarness app;
    app.Load("LoginPage");
    EXPECT_EQ(RunBackAction(BackScreen::PageTemplate, *FaderManager::Find()), "");
}

// The guide list is reached only from the login page: back goes there and leaves the history
// of the guide screens alone.
TEST(BackAction, TheGuideListGoesBackToTheLoginPageWithoutPopping) {
    testing::AppHarness app;
    app.Load("LoginPage");
    StaticVariables::pageHistory.push("StartPage");
    EXPECT_EQ(RunBackAction(BackScreen::MyGuides, *FaderManager::Find()), "LoginPage");
    EXPECT_EQ(StaticVariables::pageHistory.size(), 1u);
}

TEST(BackAction, VisualNavigationStepsBackThroughItsOwnStack) {
    testing::AppHarness app;
    app.Load("LoginPage");
    FaderManager& fader = *FaderManager::Find();
    // "crane" is pushed last, so it comes back first; the third step finds the stack empty and
    // leaves for the guide page.
    StaticVariables::visnavHistory.push("overview");
    StaticVariables::visnavHistory.push("crane");
    EXPECT_EQ(RunBackAction(BackScreen::VisNavPage, fader), "VisNavPage");
    EXPECT_EQ(StaticVariables::targetVisNavPage.value_or(""), "crane");
    EXPECT_EQ(RunBackAction(BackScreen::VisNavPage, fader), "VisNavPage");
    EXPECT_EQ(StaticVariables::targetVisNavPage.value_or(""), "overview");
    EXPECT_EQ(RunBackAction(BackScreen::VisNavPage, fader), "PageTemplate");
}

TEST(Fader, LoadSceneShowsTheOverlayRaisesFadeOutAndChangesScreen) {
    testing::AppHarness app;
    app.Load("LoginPage");
    FaderManager& fader = *FaderManager::Find();
    EXPECT_EQ(app.loop().targetFrameRate(), 60);
    // Loads the screen that is already showing, so its name cannot reveal the change; the inactive
    // Fader of the new page does.
    fader.LoadScene("LoginPage");
    EXPECT_TRUE(app.Get("Fader").activeSelf());
    EXPECT_EQ(fader.anim->lastTrigger(), "FadeOut");
    // The screen changes on a frame, not inside LoadScene, which is why the old overlay can still
    // be checked above.
    app.Frames(1);
    EXPECT_FALSE(app.Get("Fader").activeSelf()) << "a new login page was loaded";
}

// A change to a screen that does not exist leaves no overlay over the current screen: the
// error is logged and the next press works.
TEST(Fader, AChangeToAnUnknownScreenIsLoggedAndLeavesTheScreenUsable) {
    testing::AppHarness app;
    // The level is Off, yet the error is still expected in the error file.
    ASSERT_TRUE(Log::Init(app.dataDir(), LogLevel::Off));
    app.Load("LoginPage");
    FaderManager& fader = *FaderManager::Find();
    fader.LoadScene("NoSuchScreen");
    EXPECT_FALSE(app.Get("Fader").activeSelf());
    EXPECT_EQ(fader.anim->lastTrigger(), "");
    // Gives a wrongly queued change time to happen before the screen is checked.
    app.Frames(30);
    EXPECT_EQ(app.loop().CurrentScreenName(), "LoginPage");
    EXPECT_FALSE(app.Get("Fader").activeSelf());
    app.Tap("LanguageButtonClicked");
    EXPECT_TRUE(app.Get("languageSelectionBox").activeSelf()) << "the press reached its button";
    // The file is read back at once, so pending lines must be written first.
    Log::Flush();
    std::ifstream errors(app.dataDir() / Log::kErrorFileName);
    std::string text{std::istreambuf_iterator<char>(errors), {}};
    EXPECT_NE(text.find("Screen not found: NoSuchScreen"), std::string::npos) << text;
    // Log is used through static calls, so it would otherwise stay open for later tests. The
    // checks after Init are EXPECTs, so a failed one still gets here.
    Log::Shutdown();
}

}  // namespace
}  // namespace vireon
