// The guide start page as the login page leaves it: the terms first while showEula is set; a
// guide without a start page in the language offers the languages it has, and one without any
// start page goes back to the login page after two seconds.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/static_variables.h"
#include "login_test.h"
#include "platform/ui/element.h"
#include "platform/ui/graphics.h"
#include "viewer/page_marks.h"

namespace vireon::test {
namespace {

namespace fsys = std::filesystem;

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

TEST_F(StartPageTest, MissingLanguageOffersTheGuidesLanguagesAndOpensItInTheOneChosen) {
    // Finnish and Swedish pages, no English ones.
    WriteFile(GuideTree("forwarder"), "pages/sv/info.text",
              R"({"name": "Tervak F6 skotare", "button1_name": "Snabbguide",
                  "button1_link": "fast"})");
    OpenStartPage("forwarder", true);
    EXPECT_FALSE(Visible("eula"));
    EXPECT_EQ(Notification(), "Selected language not found.");
    EXPECT_EQ(TextOf("machineName"), "");
    ASSERT_TRUE(Visible("languageOffer"));
    EXPECT_EQ(TextOf("languageOfferText"), "This guide is not in the chosen language. Open it in:");
    EXPECT_EQ(TextOf("languageName"), "Suomi");
    ASSERT_TRUE(Visible("OpenInLanguage_fi"));
    ASSERT_TRUE(Visible("OpenInLanguage_sv"));
    EXPECT_EQ(app_.Get("OpenInLanguage_sv").Find("languageName")->Get<Text>()->text, "Svenska");
    EXPECT_EQ(app_.Find("OpenInLanguage_en"), nullptr);
    // No way back by itself: the user chooses.
    app_.RunFor(3);
    EXPECT_TRUE(OnScreen("GuideStartPage"));

    Tap("OpenInLanguage_sv");
    ASSERT_TRUE(app_.RunUntil([&] { return TextOf("machineName") == "Tervak F6 skotare"; }));
    EXPECT_EQ(StaticVariables::currentLanguage.value_or(""), "sv");
    EXPECT_FALSE(Visible("languageOffer"));
    EXPECT_TRUE(Visible("eula")) << "the terms come first, now that the guide can be read";
    EXPECT_EQ(TextOf("button1"), "SNABBGUIDE");
    EXPECT_EQ(StaticVariables::pageHistory.size(), 1u) << "back still leads to the login page";
}

TEST_F(StartPageTest, AGuideWithoutAnyStartPageReturnsToTheLoginPageAfterTwoSeconds) {
    fsys::remove(GuideTree("forwarder") / "pages/fi/info.text");
    OpenStartPage("forwarder", true);
    EXPECT_FALSE(Visible("eula"));
    EXPECT_EQ(Notification(), "Selected language not found.");
    EXPECT_FALSE(Visible("languageOffer"));
    EXPECT_EQ(TextOf("machineName"), "");
    EXPECT_EQ(StaticVariables::currentMachineName.value_or("?"), "");
    app_.RunFor(1.9);
    EXPECT_TRUE(OnScreen("GuideStartPage"));
    app_.RunFor(0.2);
    EXPECT_TRUE(OnScreen("LoginPage"));
}

// The login page's update of a downloaded guide: its bookmarks and recently read pages keep the
// pages the new version still has, under their new titles.
TEST_F(StartPageTest, BookmarksAndRecentPagesOutliveAnUpdateForThePagesItKeeps) {
    auto page = [](const std::string& title) {
        return R"({"title": ")" + title + R"(", "rows": []})";
    };
    const std::filesystem::path tree = GuideTree("harvester");
    WriteFile(tree, "pages/en/fast.text", page("Fast guide"));
    WriteFile(tree, "pages/en/checks.text", page("Checks"));
    WriteFile(tree, "pages/en/old.text", page("Old page"));
    server_->Republish();
    StoreGuide("offline", "H8A1001", tree);
    SavePageMarks("offline/H8A1001", {{{"checks", "Checks", 1}, {"old", "Old page", 1}},
                                      {{"old", "Old page", 1}, {"fast", "Fast guide", 1}}});
    // Another guide's lists name the same pages and are left alone.
    SavePageMarks("online/H8A1001", {{{"old", "Old page", 1}}, {}});

    // The new version: "old" is gone, "checks" has a new title.
    std::filesystem::remove(tree / "pages/en/old.text");
    WriteFile(tree, "pages/en/checks.text", page("Daily checks"));
    server_->Republish();
    OpenLoginPage();
    AskForGuide("H8A1001");
    ASSERT_TRUE(WaitForSelectionBox());
    EXPECT_EQ(TextOf("updateAvailableText"), kUpdateNote);
    Tap("offlineToggle");
    Tap("OpenGuideClicked");
    ASSERT_TRUE(WaitForScreen("GuideStartPage"));
    app_.Frames(2);
    ASSERT_FALSE(std::filesystem::exists(Area("offline") / "H8A1001/pages/en/old.text"));

    auto rowTitle = [&](const std::string& row) {
        Element* e = app_.Find(row);
        Element* label = e ? e->Find("pageTitle") : nullptr;
        return label ? label->Get<Text>()->text : "<no " + row + ">";
    };
    EXPECT_EQ(rowTitle("Bookmark#0"), "Daily checks");
    EXPECT_FALSE(app_.Find("Bookmark#1"));
    EXPECT_EQ(rowTitle("RecentPage#0"), "Fast guide");
    EXPECT_FALSE(app_.Find("RecentPage#1"));
    EXPECT_EQ(LoadPageMarks("offline/H8A1001").bookmarks,
              (std::vector<PageMark>{{"checks", "Daily checks", 1}}))
        << "the page that is gone is dropped from the stored list, the title is the new one";
    EXPECT_EQ(LoadPageMarks("online/H8A1001").bookmarks.size(), 1u);
}

}  // namespace
}  // namespace vireon::test
