// The app state: every name writes its own field, and a reset gives a fresh app life.
#include <gtest/gtest.h>

#include "core/static_variables.h"
#include "platform/ui/element.h"

namespace vireon {
namespace {

// Two whole-struct comparisons carry the test. Each name of StaticVariables is given a value, and
// StaticVariables::fields must then equal an AppStateFields built by hand from the same values. A
// name that wrote into another's field would leave its own without the value expected here. The
// reset must then bring the fields back to a default-built AppStateFields, so a new field belongs
// both in the assignments and in the expected value.
TEST(AppState, EachNameWritesItsOwnFieldAndAResetRestoresEveryInitialValue) {
    Element box("NotificationBox");
    StaticVariables::storagePath = "/data/";
    StaticVariables::targetPath = "/cabin/";
    StaticVariables::currentLanguage = "sv";
    StaticVariables::staticStrings = "{}";
    StaticVariables::languages = std::vector<LanguageOption>{{"de", "Deutsch"}};
    StaticVariables::currentPath = "/data/offline/H8A1001/";
    StaticVariables::currentMode = "offline";
    StaticVariables::currentMachineName = "H8";
    StaticVariables::nextPage = "p1";
    StaticVariables::pageHistory.push("Login");
    StaticVariables::visnavHistory.push("v1");
    StaticVariables::targetVisNavPage = "v2";
    StaticVariables::guideDepth = 3;
    StaticVariables::guideScrollPosition = 0.5f;
    StaticVariables::showEula = true;
    StaticVariables::scopeGuideFound = true;
    StaticVariables::currentSerial = "H8A1002";
    // The state holds the address of a local here; the reset below drops it before the box goes
    // out of scope.
    StaticVariables::notificationBox = &box;
    StaticVariables::downloading = true;
    StaticVariables::foundProblem = true;
    StaticVariables::guideToCheck = "H8A1001";
    StaticVariables::scanReturnScreen = "CabinLogin";
    StaticVariables::scannedSerial = "F6B2001";
    StaticVariables::pagePlaces.push_back({2, "p1", 40.5f});
    StaticVariables::pageSearch = "ketju";
    StaticVariables::pageSearchPage = "chain";
    StaticVariables::settingsReturnScreen = "MainMenu";

    // Designated initializers must follow the order in which AppStateFields declares its members,
    // which is why pagePlaces stands before guideToCheck although it is assigned after it above.
    AppStateFields expected{
        .storagePath = "/data/",
        .targetPath = "/cabin/",
        .currentLanguage = "sv",
        .staticStrings = "{}",
        .languages = std::vector<LanguageOption>{{"de", "Deutsch"}},
        .currentPath = "/data/offline/H8A1001/",
        .currentMode = "offline",
        .currentMachineName = "H8",
        .nextPage = "p1",
        .pageHistory = {},
        .visnavHistory = {},
        .targetVisNavPage = "v2",
        .guideDepth = 3,
        .guideScrollPosition = 0.5f,
        .showEula = true,
        .scopeGuideFound = true,
        .currentSerial = "H8A1002",
        .notificationBox = &box,
        .downloading = true,
        .foundProblem = true,
        .pagePlaces = {{2, "p1", 40.5f}},
        .pageSearch = "ketju",
        .pageSearchPage = "chain",
        .guideToCheck = "H8A1001",
        .scanReturnScreen = "CabinLogin",
        .scannedSerial = "F6B2001",
        .settingsReturnScreen = "MainMenu",
    };
    // The two histories start empty in the initializer and get their single entry by the same push
    // as the state.
    expected.pageHistory.push("Login");
    expected.visnavHistory.push("v1");
    EXPECT_TRUE(StaticVariables::fields == expected);

    StaticVariables::ResetForTests();
    EXPECT_TRUE(StaticVariables::fields == AppStateFields{});
    // The comparison above would also hold if a default itself changed, so three initial values
    // are spelled out: no path at all, an empty history and a null box.
    EXPECT_FALSE(StaticVariables::storagePath.has_value());
    EXPECT_TRUE(StaticVariables::pageHistory.empty());
    EXPECT_EQ(StaticVariables::notificationBox.get(), nullptr);
}

}  // namespace
}  // namespace vireon
