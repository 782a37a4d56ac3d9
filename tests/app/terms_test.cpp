// The terms of use, the safety question and the info page: their texts by language, the tick
// box, and where accepting and declining lead.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/message_placement.h"
#include "core/static_variables.h"
#include "platform/ui/event_system.h"
#include "platform/ui/graphics.h"
#include "support/app_harness.h"
#include "viewer/eula_manager.h"

namespace vireon {
namespace {

namespace fsys = std::filesystem;

// The harness is a member, so each test starts with a fresh app, but OpenGuide writes its settings
// to StaticVariables, which are static and belong to no single test. A new test should therefore
// call OpenGuide before it reads anything from a page.
class TermsTest : public ::testing::Test {
protected:
    // A guide with a start page in every language used here, opened as the login page would.
    void OpenGuide(const std::string& language, bool showEula) {
        fsys::path root = app.dataDir() / "offline" / "H8A1001";
        // All four languages get the same info.text, so a text that differs between languages
        // comes from the app and not from the guide. Directories that exist already are no error,
        // so a test may open the guide repeatedly. Each stream is a temporary that closes at the
        // end of its statement, so the file is complete before the page loads.
        for (const char* code : {"fi", "sv", "en", "de"}) {
            fsys::create_directories(root / "pages" / code);
            std::ofstream(root / "pages" / code / "info.text")
                << R"({"name": "H8", "icon": "harvester_h8", "button1_name": "Fast guide"})";
        }
        StaticVariables::currentPath = root.string() + "/";
        StaticVariables::currentLanguage = language;
        StaticVariables::showEula = showEula;
        // Every call adds one more entry, so the history grows when a test opens the guide twice.
        // Tests should compare sizes before and after a step and not expect a fixed number.
        StaticVariables::pageHistory.push("Login");
        app.Load("GuideStartPage");
        app.Frames(1);
    }
    std::string TextOf(const std::string& name) { return app.Get(name).Get<Text>()->text; }
    // An element that does not exist counts as not visible, so a false result also covers a page
    // without that element. TextOf has no such allowance and needs a name whose element carries a
    // Text.
    bool Visible(const std::string& name) {
        Element* e = app.Find(name);
        return e && e->ActiveInHierarchy();
    }
    testing::AppHarness app;
};

TEST_F(TermsTest, TextsFollowTheLanguageAndOtherLanguagesGetEnglish) {
    struct Row {
        const char* language;
        const char* mainTitle;
        const char* title1;
        const char* next;
        const char* tick;
        bool shrinks;
    };
    // German has its own pages in the guide and still expects the English texts. The rows share
    // one app, so each opening must also replace the texts the previous language left behind.
    for (Row row :
         {Row{"fi", "KÄYTTÖEHDOT", "Käyttöoikeus", "SEURAAVA", "Hyväksy käyttöehdot", false},
          Row{"sv", "ANVÄNDNINGSVILLKOR", "Nyttjanderätt", "NÄSTA", "Godkänna användningsvillkor",
              true},
          Row{"de", "TERMS OF USE", "Right of use", "NEXT", "Accept the Terms of Use", false}}) {
        SCOPED_TRACE(row.language);
        OpenGuide(row.language, true);
        ASSERT_TRUE(Visible("EulaPanel"));
        EXPECT_EQ(TextOf("mainTitle"), row.mainTitle);
        EXPECT_EQ(app.Get("mainTitle").Get<Text>()->bestFit, row.shrinks);
        EXPECT_EQ(TextOf("title1"), row.title1);
        EXPECT_EQ(TextOf("nextText"), row.next);
        EXPECT_EQ(TextOf("eulaToggleText"), row.tick);
        EXPECT_NE(TextOf("text1"), "") << "the introduction is filled";
        // The terms separate paragraphs with carriage return and line feed pairs, unlike the info
        // page, whose text is searched for two bare line feeds. One search string would not find
        // both.
        EXPECT_NE(TextOf("text7").find("\r\n\r\n"), std::string::npos)
            << "paragraphs are separated by an empty line";
    }
}

TEST_F(TermsTest, TickingTwiceLeavesTheBoxUntickedAndNextThenAsksForIt) {
    OpenGuide("en", true);
    auto* eula = app.Get("EulaPanel").Get<EULAManager>();
    app.Tap("EulaTogglePressed");
    EXPECT_TRUE(eula->eulaAccepted);
    EXPECT_EQ(app.Get("eulaToggleButton").Get<Image>()->sprite, eula->toggleOnPic);
    app.Tap("EulaTogglePressed");
    EXPECT_FALSE(eula->eulaAccepted);
    EXPECT_EQ(app.Get("eulaToggleButton").Get<Image>()->sprite, eula->toggleOffPic);
    app.Tap("EulaAccepted");
    EXPECT_EQ(app.Get("notificationText").Get<Text>()->text, "Accept the Terms of Use.");
    // Just above the tick box and the buttons, where the user looks, and over none of them.
    Rect box = app.Get("NotificationBox").WorldRect();
    // Vertical positions grow downwards, so y + h is the box's lower edge, which must end exactly
    // kGap above the top of the bar.
    EXPECT_FLOAT_EQ(box.y + box.h, app.Get("EulaBar").WorldRect().y - MessagePlacement::kGap);
    EXPECT_TRUE(Visible("EulaPanel"));
    EXPECT_FALSE(Visible("SafetyQuestion"));
}

// The tick box is one stop of the keyboard focus, and Enter on "next" leaves no ring behind
// on the terms panel it hides: the safety question that follows starts without a focus.
TEST_F(TermsTest, TheTickBoxIsOneFocusStopAndTheRingGoesWithThePanel) {
    OpenGuide("en", true);
    std::vector<std::string> order;
    for (Element* e : app.loop().events().FocusOrder(*app.loop().root()))
        order.push_back(e->name());
    EXPECT_EQ(order,
              (std::vector<std::string>{"EulaTogglePressed", "EulaDeclined", "EulaAccepted"}));
    // With nothing focused the first Tab takes the first stop, the tick box, and Enter ticks it.
    // Two more Tabs pass EulaDeclined and reach EulaAccepted.
    app.PressKey(Key::Tab);
    app.PressKey(Key::Enter);
    EXPECT_TRUE(app.Get("EulaPanel").Get<EULAManager>()->eulaAccepted);
    app.PressKey(Key::Tab);
    app.PressKey(Key::Tab);
    ASSERT_EQ(app.loop().events().keyboardFocus(), &app.Get("EulaAccepted"));
    app.PressKey(Key::Enter);
    ASSERT_TRUE(Visible("SafetyQuestion"));
    EXPECT_EQ(app.loop().events().keyboardFocus(), nullptr);
    EXPECT_FALSE(app.Get("FocusRing").activeSelf());
    app.PressKey(Key::Tab);
    EXPECT_EQ(app.loop().events().keyboardFocus(), &app.Get("SafetyQuestionDeclined"));
}

TEST_F(TermsTest, AcceptingBothClearsShowEulaAndTheNextOpeningShowsNoPanels) {
    OpenGuide("sv", true);
    app.Tap("EulaTogglePressed");
    app.Tap("EulaAccepted");
    ASSERT_TRUE(Visible("SafetyQuestion"));
    EXPECT_FALSE(Visible("EulaPanel"));
    EXPECT_EQ(TextOf("acceptButtonText"), "GODKÄNN");
    EXPECT_EQ(TextOf("declineButtonText"), "UNDERKÄNN");
    EXPECT_NE(TextOf("safetyText").find("ⓘ INFORMATION OM APPEN"), std::string::npos);
    app.Tap("SafetyQuestionAccepted");
    EXPECT_FALSE(StaticVariables::showEula);
    EXPECT_FALSE(Visible("SafetyQuestion"));
    // OpenGuide overwrites the flag, so the value just checked, false, is handed in again for the
    // second opening.
    OpenGuide("sv", false);
    EXPECT_FALSE(Visible("EulaPanel"));
}

TEST_F(TermsTest, DecliningGoesStraightToTheLoginPageLeavingTheHistory) {
    for (const char* decline : {"EulaDeclined", "SafetyQuestionDeclined"}) {
        SCOPED_TRACE(decline);
        OpenGuide("en", true);
        // The safety question appears only after the terms are accepted, so this case has to tick
        // the box and go on first.
        if (std::string(decline) == "SafetyQuestionDeclined") {
            app.Tap("EulaTogglePressed");
            app.Tap("EulaAccepted");
        }
        std::size_t history = StaticVariables::pageHistory.size();
        // The press happens in the second frame of the tap; the screen changes at its end.
        app.Tap(decline);
        EXPECT_EQ(app.loop().CurrentScreenName(), "LoginPage");
        EXPECT_EQ(StaticVariables::pageHistory.size(), history);
        EXPECT_TRUE(StaticVariables::showEula) << "the panels come again next time";
    }
}

TEST_F(TermsTest, InfoPageInFinnishShowsItsHeaderAndThreeParts) {
    OpenGuide("fi", false);
    app.Tap("InfoButtonOnClick");
    ASSERT_EQ(app.loop().CurrentScreenName(), "InfoPage");
    EXPECT_EQ(TextOf("headerText"), "TIETOA SOVELLUKSESTA");
    std::string info = TextOf("infoText");
    // Six paragraphs of the info text, then the contact lines, then the rights notice.
    std::size_t paragraphs = 0;
    // Each separator counts once because the search resumes two characters on. Six paragraphs, the
    // contact lines and the rights notice make eight blocks, with seven gaps between them.
    for (std::size_t at = info.find("\n\n"); at != std::string::npos;
         at = info.find("\n\n", at + 2)) {
        ++paragraphs;
    }
    EXPECT_EQ(paragraphs, 7u) << info;
    EXPECT_NE(info.find("Tervak Oy"), std::string::npos);
    EXPECT_EQ(TextOf("mainTitle"), "KÄYTTÖEHDOT");
    app.Tap("PreviousPageClicked");
    EXPECT_EQ(app.loop().CurrentScreenName(), "GuideStartPage");
}

}  // namespace
}  // namespace vireon
