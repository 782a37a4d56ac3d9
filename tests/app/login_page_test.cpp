// The login page on a fresh and on a used store, its simple controls, and the language chooser.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/app_services.h"
#include "core/back_actions.h"
#include "core/static_variables.h"
#include "languages/language_manager.h"
#include "login/login_page_manager.h"
#include "platform/storage/preferences.h"
#include "platform/ui/event_system.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/text_engine.h"
#include "platform/ui/widgets.h"
#include "support/app_harness.h"

namespace vireon {
namespace {

namespace fsys = std::filesystem;

std::string TextOf(testing::AppHarness& app, const std::string& name) {
    Element* e = app.Find(name);
    if (!e)
        return "<missing " + name + ">";
    if (auto* t = e->Get<Text>())
        return t->text;
    if (auto* t = e->GetInChildren<Text>())
        return t->text;
    return "<no text>";
}

bool MarkerShown(testing::AppHarness& app, const std::string& code) {
    Element* option = app.Find("ChangeOption_" + code);
    return option && option->Find("selectionCircle")->activeSelf();
}

TEST(LoginPageStart, FreshStorePreparesTheStorageRootAndStartsInFinnish) {
    testing::AppHarness app;
    EXPECT_FALSE(StaticVariables::storagePath.has_value()) << "null before the login page loads";
    EXPECT_FALSE(StaticVariables::staticStrings.has_value());
    app.Load("LoginPage");
    app.Frames(1);

    EXPECT_EQ(StaticVariables::storagePath.value_or(""), app.storageRoot());
    for (const char* dir : LoginPageManager::kDirectories) {
        EXPECT_TRUE(fsys::is_directory(app.dataDir() / dir)) << dir;
    }
    for (const char* code : {"fi", "sv", "en"}) {
        EXPECT_TRUE(fsys::exists(app.dataDir() / "Statics" / (std::string(code) + ".txt")));
    }
    EXPECT_EQ(StaticVariables::currentLanguage.value_or(""), "fi");
    EXPECT_EQ(AppServices::Prefs().GetString("activeLanguage", ""), "fi");
    EXPECT_EQ(app.Get("serialInput").Get<InputField>()->text(), "");
    EXPECT_TRUE(app.Get("placeholder").activeSelf());
    EXPECT_EQ(TextOf(app, "SerialLabel"), "Koneen sarjanumero");
    EXPECT_EQ(TextOf(app, "titleText"), "Valitse kieli");
    EXPECT_TRUE(MarkerShown(app, "fi"));
    EXPECT_FALSE(MarkerShown(app, "sv"));
    EXPECT_EQ(StaticVariables::notificationBox.get(), app.Find("NotificationBox"));
}

TEST(LoginPageStart, UsedStoreRestoresTheSerialInUpperCaseAndTheLanguage) {
    testing::AppHarness app;
    AppServices::Prefs().SetString("lastSerial", "h8a1001");
    AppServices::Prefs().SetString("activeLanguage", "sv");
    app.Restart();  // the values come back from the store
    app.Load("LoginPage");
    app.Frames(1);
    EXPECT_EQ(app.Get("serialInput").Get<InputField>()->text(), "H8A1001");
    EXPECT_EQ(StaticVariables::currentLanguage.value_or(""), "sv");
    EXPECT_EQ(TextOf(app, "SerialLabel"), "Maskinens serienummer");
    EXPECT_EQ(TextOf(app, "titleText"), "Välj språk");
    EXPECT_TRUE(MarkerShown(app, "sv"));
}

// The restored serial and the typed one go through one upper-casing, whatever their letters.
TEST(LoginPageStart, RestoredAndTypedSerialsAreUpperCasedAlike) {
    const struct {
        const char* stored;
        const char* typed;
        const char* expected;
    } rows[] = {
        {"h8a1001", " h8a1001\t", "H8A1001"},
        {"h8ä1001", "h8ä1001 ", "H8Ä1001"},
        {"mäß-ø", "mäß-ø", "MÄSS-Ø"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        testing::AppHarness app;
        AppServices::Prefs().SetString("lastSerial", row.stored);
        app.Restart();
        app.Load("LoginPage");
        app.Frames(1);
        InputField& field = *app.Get("serialInput").Get<InputField>();
        EXPECT_EQ(field.text(), row.expected);
        auto& manager = *app.Get("LoginPageManager").Get<LoginPageManager>();
        field.SetText(row.typed);
        EXPECT_EQ(manager.TypedSerial(), row.expected);
    }
}

TEST(LoginPageStart, SerialStoredAsNullCountsAsNone) {
    testing::AppHarness app;
    AppServices::Prefs().SetString("lastSerial", "null");
    app.Load("LoginPage");
    app.Frames(1);
    EXPECT_EQ(app.Get("serialInput").Get<InputField>()->text(), "");
}

TEST(LanguageChooser, ChoosingSwedishSwitchesLabelsMarkerTitleAndStore) {
    testing::AppHarness app;
    app.Load("LoginPage");
    app.Tap("LanguageButtonClicked");
    ASSERT_TRUE(app.Get("languageSelectionBox").activeSelf());
    app.Tap("ChangeOption_sv");
    EXPECT_TRUE(MarkerShown(app, "sv"));
    EXPECT_FALSE(MarkerShown(app, "fi"));
    EXPECT_FALSE(MarkerShown(app, "en"));
    EXPECT_EQ(AppServices::Prefs().GetString("activeLanguage", ""), "sv");
    EXPECT_EQ(TextOf(app, "titleText"), "Välj språk");
    EXPECT_EQ(TextOf(app, "SerialLabel"), "Maskinens serienummer");
    EXPECT_EQ(TextOf(app, "GetGuideButtonClickedText"), "HÄMTA GUIDE");

    app.Tap("ChangeOption_sv");  // the selected one again: nothing else changes
    EXPECT_TRUE(MarkerShown(app, "sv"));
    EXPECT_EQ(TextOf(app, "titleText"), "Välj språk");

    app.Tap("ChangeOption_en");
    EXPECT_EQ(TextOf(app, "titleText"), "Choose language");
    EXPECT_EQ(TextOf(app, "SerialLabel"), "Machine serial number");
    app.Tap("LanguageButtonClicked");
    EXPECT_FALSE(app.Get("languageSelectionBox").activeSelf());
}

TEST(LanguageChooser, StoredCodeOfNoOptionShowsNoMarkerAndTheEnglishTitle) {
    testing::AppHarness app;
    AppServices::Prefs().SetString("activeLanguage", "de");
    app.Load("LoginPage");
    app.Frames(1);
    for (const char* code : {"fi", "sv", "en"})
        EXPECT_FALSE(MarkerShown(app, code)) << code;
    EXPECT_EQ(TextOf(app, "titleText"), "Choose language");
    EXPECT_EQ(StaticVariables::currentLanguage.value_or(""), "de");
    // There is no German table on the device (a language of the cabin flow's server list): the
    // labels are English.
    EXPECT_EQ(TextOf(app, "SerialLabel"), "Machine serial number");
}

TEST(LanguageChooser, StoredCodeThatIsNoPlainNameReadsNoFile) {
    testing::AppHarness app;
    // A strings table outside "Statics", reachable only by climbing out of it.
    std::ofstream(app.dataDir() / "evil.txt") << R"({"serial_label": "EVIL"})";
    AppServices::Prefs().SetString("activeLanguage", "../evil");
    app.Load("LoginPage");
    app.Frames(1);
    // The code names no file; the labels are English, never the table outside "Statics".
    EXPECT_EQ(TextOf(app, "SerialLabel"), "Machine serial number");
}

TEST(LoginPageControls, HelpToggleShowsAndHidesThePicture) {
    testing::AppHarness app;
    app.Load("LoginPage");
    EXPECT_FALSE(app.Get("findingSerialGuide").activeSelf());
    app.Tap("WhereToFindSerialToggleClicked");
    EXPECT_TRUE(app.Get("findingSerialGuide").activeSelf());
    app.Tap("WhereToFindSerialToggleClicked");
    EXPECT_FALSE(app.Get("findingSerialGuide").activeSelf());
}

TEST(LoginPageControls, SwitchingAToggleOffSwitchesTheOthersOff) {
    testing::AppHarness app;
    app.Load("LoginPage");
    auto* manager = app.Get("LoginPageManager").Get<LoginPageManager>();
    manager->offlineToggle->SetIsOnWithoutNotify(true);
    manager->currentToggle->SetIsOnWithoutNotify(true);
    manager->onlineToggle->SetIsOn(true);  // on: the handler leaves the others as they are
    manager->onlineToggle->SetIsOn(false);
    EXPECT_FALSE(manager->offlineToggle->isOn());
    EXPECT_FALSE(manager->currentToggle->isOn());
    // In the selection box the three form one group: at most one is on.
    manager->offlineToggle->SetIsOn(true);
    manager->currentToggle->SetIsOn(true);
    EXPECT_FALSE(manager->offlineToggle->isOn());
    EXPECT_TRUE(manager->currentToggle->isOn());
}

TEST(LoginPageControls, BackKeyQuits) {
    testing::AppHarness app;
    app.Load("LoginPage");
    EXPECT_FALSE(app.loop().quitRequested());
    app.PressKey(Key::Back);
    EXPECT_TRUE(app.loop().quitRequested());
}

void TapAt(testing::AppHarness& app, Vec2 point) {
    InputEvent ev;
    ev.position = point;
    ev.type = InputEvent::Type::PointerDown;
    app.loop().InjectEvent(ev);
    app.Frames(1);
    ev.type = InputEvent::Type::PointerUp;
    app.loop().InjectEvent(ev);
    app.Frames(1);
}

// The chooser stays open after a choice and on a tap on its card; a tap outside it closes it.
TEST(LoginPageControls, LanguageChooserClosesOnATapOutsideIt) {
    testing::AppHarness app;
    app.Load("LoginPage");
    app.Tap("LanguageButtonClicked");
    ASSERT_TRUE(app.Get("languageSelectionBox").activeSelf());
    app.Tap("ChangeOption_sv");
    EXPECT_TRUE(app.Get("languageSelectionBox").activeSelf()) << "open after a choice";
    EXPECT_TRUE(MarkerShown(app, "sv"));
    app.Tap("titleText");
    EXPECT_TRUE(app.Get("languageSelectionBox").activeSelf()) << "a tap on the card";
    // The start of the serial's label lies outside the card, on the left of the page.
    Rect label = app.Get("SerialLabel").WorldRect();
    ASSERT_LT(label.x + 20, app.Get("languageSelectionCard").WorldRect().x);
    TapAt(app, {label.x + 20, label.y + label.h / 2});
    EXPECT_FALSE(app.Get("languageSelectionBox").activeSelf());
    EXPECT_FALSE(app.Find("serialInput")->Get<InputField>()->focused());
}

// Everything a finger presses on the login page and in its boxes is at least 56 dp high.
TEST(LoginPageControls, TouchTargetsAreAtLeast56DpHigh) {
    testing::AppHarness app;
    app.Load("LoginPage");
    app.Get("languageSelectionBox").SetActive(true);
    app.Get("onlineOfflineSelectionBox").SetActive(true);
    app.Get("findingSerialGuide").SetActive(true);
    app.Frames(1);
    for (const char* name :
         {"LanguageButtonClicked", "ChangeOption_fi", "ChangeOption_sv", "ChangeOption_en",
          "WhereToFindSerialToggleClicked", "TutorialsButtonClicked", "GoToScene_MyGuides",
          "GetGuideButtonClicked", "HarbourButtonClicked", "GeneralInstructionsClicked",
          "CloseonlineOfflineSelection", "onlineToggle", "offlineToggle", "OpenGuideClicked"}) {
        EXPECT_GE(app.Get(name).Size().y, 56 * 2.625f - 0.01f) << name;
    }
}

std::vector<std::string> FocusNames(testing::AppHarness& app) {
    std::vector<std::string> names;
    for (Element* e : app.loop().events().FocusOrder(*app.loop().root()))
        names.push_back(e->name());
    return names;
}

std::string Focused(testing::AppHarness& app) {
    Element* e = app.loop().events().keyboardFocus();
    return e ? e->name() : "";
}

// Tab and Shift+Tab go through what a touch could reach now, in reading order, round and
// round; a box on top keeps the focus among its own controls.
TEST(LoginPageKeyboard, TabMovesThroughTheControlsInReadingOrder) {
    testing::AppHarness app;
    app.Load("LoginPage");
    app.Frames(1);
    const std::vector<std::string> page{
        "GoToScene_Settings",        "LanguageButtonClicked", "serialInput",
        "ScanSerialButtonClicked",   "GetGuideButtonClicked", "WhereToFindSerialToggleClicked",
        "TutorialsButtonClicked",    "GoToScene_MyGuides",    "HarbourButtonClicked",
        "GeneralInstructionsClicked"};
    EXPECT_EQ(FocusNames(app), page);
    std::vector<std::string> seen;
    for (std::size_t i = 0; i <= page.size(); ++i) {
        app.PressKey(Key::Tab);
        seen.push_back(Focused(app));
    }
    std::vector<std::string> round = page;
    round.push_back(page.front());
    EXPECT_EQ(seen, round);
    app.PressKey(Key::BackTab);
    EXPECT_EQ(Focused(app), page.back());
    // The serial field, reached by Tab, takes the typing; Tab again leaves it.
    app.PressKey(Key::Tab);
    app.PressKey(Key::Tab);
    app.PressKey(Key::Tab);
    EXPECT_EQ(Focused(app), "serialInput");
    EXPECT_TRUE(app.Get("serialInput").Get<InputField>()->focused());
    app.PressKey(Key::Tab);
    EXPECT_EQ(Focused(app), "ScanSerialButtonClicked");
    EXPECT_FALSE(app.Get("serialInput").Get<InputField>()->focused());
    // A touch clears the keyboard focus (and its ring).
    app.Tap("WhereToFindSerialToggleClicked");
    EXPECT_EQ(Focused(app), "");
    EXPECT_FALSE(app.Get("FocusRing").activeSelf());

    app.Get("onlineOfflineSelectionBox").SetActive(true);
    app.Frames(1);
    EXPECT_EQ(FocusNames(app),
              (std::vector<std::string>{"CloseonlineOfflineSelection", "onlineToggle",
                                        "offlineToggle", "currentToggle", "OpenGuideClicked"}));
}

// With the serial's help open on a small phone the last entries are below the fold: the focus
// reaches them, and scrolls them into view.
TEST(LoginPageKeyboard, FocusScrollsAControlBelowTheFoldIntoView) {
    testing::AppHarness app(true, {720, 1280});
    app.Load("LoginPage");
    app.Frames(1);
    app.Tap("WhereToFindSerialToggleClicked");
    Rect general = app.Get("GeneralInstructionsClicked").WorldRect();
    ASSERT_GT(general.y + general.h, 1280) << "below the fold at first";
    app.PressKey(Key::BackTab);  // from the first control back to the last
    ASSERT_EQ(Focused(app), "GeneralInstructionsClicked");
    general = app.Get("GeneralInstructionsClicked").WorldRect();
    EXPECT_GE(general.y, 0);
    EXPECT_LE(general.y + general.h, 1280);
    EXPECT_FLOAT_EQ(app.Get("FocusRing").WorldRect().y, general.y - 8 * app.loop().UnitScale());
    app.PressKey(Key::Enter);
    app.RunFor(1);
    EXPECT_EQ(app.loop().CurrentScreenName(), "GeneralInstructionsPage");
}

// On a screen wider than tall the serial and the entries that need none stand side by side,
// every one of them on the screen without scrolling, and the focus reads one column, then the
// other.
TEST(LoginPageWide, EveryEntryIsOnTheScreenAndTheFocusReadsColumnByColumn) {
    for (Vec2 size : {Vec2{1920, 1200}, Vec2{1280, 800}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(size.x)));
        testing::AppHarness app(true, size);
        app.Load("LoginPage");
        app.Frames(1);
        for (const char* name :
             {"serialInput", "GetGuideButtonClicked", "WhereToFindSerialToggleClicked",
              "TutorialsButtonClicked", "GoToScene_MyGuides", "GoToScene_Settings",
              "HarbourButtonClicked", "GeneralInstructionsClicked"}) {
            Rect r = app.Get(name).WorldRect();
            EXPECT_GE(r.y, 0) << name;
            EXPECT_LE(r.y + r.h, size.y) << name << " is below the fold";
        }
        Rect serial = app.Get("SerialColumn").WorldRect();
        Rect entries = app.Get("EntriesColumn").WorldRect();
        EXPECT_EQ(serial.y, entries.y);
        EXPECT_GT(entries.x, serial.x + serial.w - 1) << "beside it";
        EXPECT_EQ(FocusNames(app),
                  (std::vector<std::string>{
                      "GoToScene_Settings", "LanguageButtonClicked", "serialInput",
                      "ScanSerialButtonClicked", "GetGuideButtonClicked",
                      "WhereToFindSerialToggleClicked", "TutorialsButtonClicked",
                      "GoToScene_MyGuides", "HarbourButtonClicked", "GeneralInstructionsClicked"}));
    }
}

// Enter and Space press the focused control as a tap would, and Space is then no "Jump".
TEST(LoginPageKeyboard, EnterAndSpacePressTheFocusedControl) {
    testing::AppHarness app;
    app.Load("LoginPage");
    app.Frames(1);
    app.PressKey(Key::Tab);
    ASSERT_EQ(Focused(app), "GoToScene_Settings") << "the header's first control";
    app.PressKey(Key::Tab);
    ASSERT_EQ(Focused(app), "LanguageButtonClicked");
    EXPECT_TRUE(app.Get("FocusRing").activeSelf());
    Rect button = app.Get("LanguageButtonClicked").WorldRect();
    Rect ring = app.Get("FocusRing").WorldRect();
    EXPECT_LT(ring.x, button.x);
    EXPECT_GT(ring.x + ring.w, button.x + button.w) << "the ring goes round the control";
    app.PressKey(Key::Enter);
    EXPECT_TRUE(app.Get("languageSelectionBox").activeSelf());

    app.Get("languageSelectionBox").SetActive(false);
    app.Get("onlineOfflineSelectionBox").SetActive(true);
    app.Frames(1);
    app.PressKey(Key::Tab);
    app.PressKey(Key::Tab);
    ASSERT_EQ(Focused(app), "onlineToggle");
    InputEvent space;
    space.type = InputEvent::Type::KeyDown;
    space.key = Key::Jump;
    app.loop().InjectEvent(space);
    app.Frames(1);
    bool jumped = app.loop().input().GetButtonDown("Jump");
    EXPECT_TRUE(app.Get("onlineToggle").Get<Toggle>()->isOn());
    EXPECT_FALSE(jumped) << "the space bar pressed the toggle, not the Jump button";
}

// Enter on an entry that opens another screen: the ring belonged to the screen left, so the
// next one starts without a focus or a ring, and Tab starts from its first control.
TEST(LoginPageKeyboard, TheNextScreenStartsWithoutTheRing) {
    struct Case {
        const char* entry;
        const char* screen;
    };
    for (Case c :
         {Case{"GoToScene_MyGuides", "MyGuides"}, Case{"HarbourButtonClicked", "HarbourStartPage"},
          Case{"TutorialsButtonClicked", "Tutorials"}}) {
        SCOPED_TRACE(c.entry);
        testing::AppHarness app;
        app.Load("LoginPage");
        app.Frames(1);
        for (int i = 0; i < 20 && Focused(app) != c.entry; ++i)
            app.PressKey(Key::Tab);
        ASSERT_EQ(Focused(app), c.entry);
        ASSERT_TRUE(app.Get("FocusRing").activeSelf());
        app.PressKey(Key::Enter);
        app.RunFor(1);
        ASSERT_EQ(app.loop().CurrentScreenName(), c.screen);
        EXPECT_EQ(Focused(app), "");
        Element* ring = app.Find("FocusRing");
        EXPECT_TRUE(!ring || !ring->ActiveInHierarchy()) << "a ring on the new screen";
        std::vector<std::string> order = FocusNames(app);
        ASSERT_FALSE(order.empty());
        app.PressKey(Key::Tab);
        EXPECT_EQ(Focused(app), order.front());
        EXPECT_TRUE(app.Get("FocusRing").activeSelf());
    }
}

// Enter in the serial field presses the guide button, once.
TEST(LoginPageKeyboard, EnterInTheSerialFieldPressesTheGuideButton) {
    testing::AppHarness app;
    app.Load("LoginPage");
    int presses = 0;
    app.Get("GetGuideButtonClicked").Get<Button>()->AddListener([&presses] { ++presses; });
    app.Tap("serialInput");
    InputEvent typed;
    typed.type = InputEvent::Type::Text;
    typed.text = "h8a1001";
    app.loop().InjectEvent(typed);
    app.Frames(1);
    app.PressKey(Key::Enter);
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(app.Get("serialInput").Get<InputField>()->focused());
    EXPECT_EQ(app.Get("LoginPageManager").Get<LoginPageManager>()->TypedSerial(), "H8A1001");
}

void Send(testing::AppHarness& app, InputEvent::Type type, const std::string& text = "",
          Key key = Key::Back) {
    InputEvent ev;
    ev.type = type;
    ev.text = text;
    ev.key = key;
    app.loop().InjectEvent(ev);
    app.Frames(1);
}

// The serial field keeps its text cursor where the user pressed, edits there, and shows a
// caret there that blinks: on for half a second, off for half a second, on again after an edit.
TEST(LoginPageKeyboard, SerialFieldEditsAtTheCursorWithABlinkingCaret) {
    testing::AppHarness app;
    app.Load("LoginPage");
    app.Frames(1);
    auto& field = *app.Get("serialInput").Get<InputField>();
    Element& caret = app.Get("Caret");
    app.Tap("serialInput");
    ASSERT_TRUE(field.focused());
    Send(app, InputEvent::Type::Text, "H8A1001");
    EXPECT_EQ(field.cursor(), 7u);
    EXPECT_TRUE(caret.activeSelf());
    app.Frames(28);  // 29 frames after the edit: still in the first half second
    EXPECT_TRUE(caret.activeSelf());
    app.Frames(2);
    EXPECT_FALSE(caret.activeSelf());
    app.Frames(30);
    EXPECT_TRUE(caret.activeSelf());

    // A press just after "H8A" puts the cursor there.
    Element& label = app.Get("serialInput").Get<InputField>()->textComponent->element();
    float scale = label.WorldScale();
    TextStyle style = field.textComponent->Style();
    float afterH8A = label.WorldRect().x + TextEngine::Current().LineWidth("H8A", style) * scale;
    TapAt(app, {afterH8A + 2, label.WorldRect().Center().y});
    EXPECT_EQ(field.cursor(), 3u);
    app.Frames(1);
    EXPECT_NEAR(caret.WorldRect().Center().x, afterH8A, 0.5f);
    Send(app, InputEvent::Type::Text, "X");
    EXPECT_EQ(field.text(), "H8AX1001");
    EXPECT_EQ(field.cursor(), 4u);
    Send(app, InputEvent::Type::KeyDown, "", Key::Left);
    Send(app, InputEvent::Type::KeyDown, "", Key::Backspace);
    EXPECT_EQ(field.text(), "H8X1001");
    EXPECT_EQ(field.cursor(), 2u);
    Send(app, InputEvent::Type::KeyDown, "", Key::Right);
    EXPECT_EQ(field.cursor(), 3u);
    app.PressKey(Key::Enter);
    EXPECT_FALSE(caret.activeSelf()) << "no caret once the edit ends";
}

// A pressed button darkens until it is let go.
TEST(LoginPageControls, PressedButtonDarkensUntilReleased) {
    testing::AppHarness app;
    app.Load("LoginPage");
    app.Frames(1);
    Image& image = *app.Get("GetGuideButtonClicked").Get<Image>();
    Color idle = image.color;
    InputEvent ev;
    ev.position = app.Get("GetGuideButtonClicked").WorldRect().Center();
    ev.type = InputEvent::Type::PointerDown;
    app.loop().InjectEvent(ev);
    app.Frames(1);
    EXPECT_EQ(image.color, Selectable::PressedColor(idle));
    EXPECT_LT(image.color.g, idle.g);
    ev.type = InputEvent::Type::PointerUp;
    app.loop().InjectEvent(ev);
    app.Frames(1);
    EXPECT_EQ(image.color, idle);
}

// The back key closes what is open on top, one press at a time, before it quits.
TEST(LoginPageControls, BackKeyClosesThePopupsOnTopFirst) {
    struct Row {
        const char* label;
        std::vector<const char*> open;  // opened in this order
    };
    for (const Row& row :
         {Row{"chooser", {"languageSelectionBox"}},
          Row{"selection box", {"onlineOfflineSelectionBox"}},
          Row{"chooser over the box", {"onlineOfflineSelectionBox", "languageSelectionBox"}}}) {
        SCOPED_TRACE(row.label);
        testing::AppHarness app;
        app.Load("LoginPage");
        for (const char* name : row.open)
            app.Get(name).SetActive(true);
        for (auto it = row.open.rbegin(); it != row.open.rend(); ++it) {
            app.PressKey(Key::Back);
            EXPECT_FALSE(app.Get(*it).activeSelf()) << *it << " closes first";
            EXPECT_FALSE(app.loop().quitRequested());
        }
        app.PressKey(Key::Back);
        EXPECT_TRUE(app.loop().quitRequested());
    }
}

TEST(Sizing, ResizeRectTransformGrowsSmallPicturesToTheScreenHeight) {
    struct Row {
        float screen;
        std::pair<float, float> expected;
    };
    for (Row row : {Row{1000, {204.8f, 409.6f}}, Row{300, {150, 300}}, Row{200, {100, 200}}}) {
        auto [w, h] = StaticVariables::ResizeRectTransform(100, 200, row.screen);
        EXPECT_NEAR(w, row.expected.first, 1e-3) << row.screen;
        EXPECT_NEAR(h, row.expected.second, 1e-3) << row.screen;
    }
}

}  // namespace
}  // namespace vireon
