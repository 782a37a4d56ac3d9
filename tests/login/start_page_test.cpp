// The guide start page as the login page leaves it: the terms first while showEula is set, and
// back to the login page two seconds after a start page that is missing in the language.
#include <gtest/gtest.h>

#include "core/static_variables.h"
#include "login_test.h"

namespace vireon::test {
namespace {

class StartPageTest : public LoginTest {
protected:
    void OpenStartPage(const std::string& guideId, bool showEula) {
        StoreGuide("offline", "H8A1001", GuideTree(guideId));
        StaticVariables::currentPath = app_.storageRoot() + "offline/H8A1001/";
        StaticVariables::currentLanguage = "en";
        StaticVariables::showEula = showEula;
        StaticVariables::pageHistory.push("Login");
        app_.Load("GuideStartPage");
        app_.Frames(1);
    }
};

TEST_F(StartPageTest, TermsPanelShowsOverTheStartPageOnlyWhileShowEulaIsSet) {
    for (bool showEula : {true, false}) {
        OpenStartPage("harvester", showEula);
        EXPECT_EQ(Visible("eula"), showEula);
        EXPECT_EQ(TextOf("machineName"), "Tervak H8 harvester");
        EXPECT_EQ(TextOf("button3"), "USER MANUAL");
        app_.RunFor(3);
        EXPECT_TRUE(OnScreen("GuideStartPage"));
    }
}

TEST_F(StartPageTest, MissingLanguageHidesTheTermsAndReturnsToTheLoginPageAfterTwoSeconds) {
    OpenStartPage("forwarder", true);  // Finnish pages only
    EXPECT_FALSE(Visible("eula"));
    EXPECT_EQ(Notification(), "Selected language not found.");
    EXPECT_EQ(TextOf("machineName"), "");
    EXPECT_EQ(StaticVariables::currentMachineName.value_or("?"), "");
    app_.RunFor(1.9);
    EXPECT_TRUE(OnScreen("GuideStartPage"));
    app_.RunFor(0.2);
    EXPECT_TRUE(OnScreen("LoginPage"));
}

}  // namespace
}  // namespace vireon::test
