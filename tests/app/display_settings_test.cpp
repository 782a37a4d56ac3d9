// The display choices: the evening window and its edges, the stored theme and text size across a
// restart (damaged values falling back), the automatic theme switching while the app runs, and
// the settings screen: marks, the text size on the open screen, the theme reported, the language
// and the way back to the screen that opened it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/app_services.h"
#include "core/display_settings.h"
#include "core/preference_keys.h"
#include "core/static_variables.h"
#include "platform/runtime/clock.h"
#include "platform/storage/preferences.h"
#include "platform/ui/graphics.h"
#include "platform/ui/scroll_view.h"
#include "support/app_harness.h"

namespace vireon {
namespace {

// These tests follow the dark window from its arithmetic up to the settings screen. The first ones
// check the window and the parsing of its edges as plain values; the later ones run an app
// harness, where a choice goes through DisplaySettings into the preferences and comes back after a
// restart. Times of day are in seconds since midnight, while the window's edges are in minutes.
// Listeners for the dark theme get the present value on registering and then the changes, so the
// tests count reports as well as read them.
constexpr double kHour = 3600;

TEST(DarkWindow, ContainsItsStartAndNotItsEnd) {
    struct Case {
        double at;
        int from, to;
        bool dark;
    };
    const int evening = DisplaySettings::kDefaultDarkFrom,
              morning = DisplaySettings::kDefaultDarkTo;
    // The default window runs over midnight, from minute 1200 to minute 360, so a time is inside
    // when it is past the start or before the end: 72000 s is dark, 71999 s is not, and 0 s is
    // dark because it lies before 21600 s. When the start is the smaller number, both conditions
    // must hold.
    const Case cases[] = {
        {20 * kHour, evening, morning, true},
        {20 * kHour - 1, evening, morning, false},
        {6 * kHour, evening, morning, false},
        {6 * kHour - 1, evening, morning, true},
        {0, evening, morning, true},
        {12 * kHour, evening, morning, false},
        // A window within one day.
        {8 * kHour, 8 * 60, 17 * 60, true},
        {17 * kHour, 8 * 60, 17 * 60, false},
        {7 * kHour, 8 * 60, 17 * 60, false},
        // An empty window never holds.
        {8 * kHour, 8 * 60, 8 * 60, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DisplaySettings::InDarkWindow(c.at, c.from, c.to), c.dark)
            << c.at << " s in " << c.from << ".." << c.to;
    }
}

TEST(DarkWindow, ReadsHoursAndMinutes) {
    // The form is exactly two digits, a colon and two digits, giving hours * 60 + minutes: "23:59"
    // is 23 * 60 + 59 = 1439. The empty braces stand for no value, which keeps a refused text
    // apart from "00:00", a valid 0.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"20:00", 1200}, {"06:00", 360}, {"00:00", 0}, {"23:59", 1439},
        {"24:00", {}},   {"20:60", {}},  {"6:00", {}}, {"06:00:00", {}},
        {"ab:cd", {}},   {"-1:00", {}},  {"", {}},     {"06.00", {}},
    };
    for (const auto& [text, minutes] : cases)
        EXPECT_EQ(ParseTimeOfDay(text), minutes) << text;
}

TEST(DarkWindow, BadSettingsTakeTheDefault) {
    testing::AppHarness app(false);
    DisplaySettings& display = app.session().display();
    display.SetDarkWindow("21:30", "05:15");
    EXPECT_EQ(display.darkFrom(), 21 * 60 + 30);
    EXPECT_EQ(display.darkTo(), 5 * 60 + 15);
    // The window set before differs from the defaults, so this shows that a bad edge goes back to
    // the default instead of keeping 21:30 or 05:15.
    display.SetDarkWindow("9 pm", "");
    EXPECT_EQ(display.darkFrom(), DisplaySettings::kDefaultDarkFrom);
    EXPECT_EQ(display.darkTo(), DisplaySettings::kDefaultDarkTo);
}

TEST(DisplayChoices, AreKeptAcrossARestartAndDamagedOnesFallBack) {
    testing::AppHarness app(false);
    EXPECT_EQ(app.session().display().theme(), ThemeChoice::Light);
    EXPECT_EQ(app.session().display().textSizePercent(), 100);
    EXPECT_FLOAT_EQ(Text::TextScale(), 1.0f);

    app.session().display().SetTheme(ThemeChoice::Dark);
    app.session().display().SetTextSize(150);
    app.session().display().SetTextSize(175);  // not offered: refused
    // The store still holds 150, so the refused 175 changed nothing there either.
    EXPECT_EQ(AppServices::Prefs().GetString(display_keys::kTheme), "dark");
    EXPECT_EQ(AppServices::Prefs().GetInt(display_keys::kTextSize), 150);
    app.Restart();
    EXPECT_EQ(app.session().display().theme(), ThemeChoice::Dark);
    EXPECT_TRUE(app.session().display().darkWanted());
    EXPECT_EQ(app.session().display().textSizePercent(), 150);
    // The scale is the percentage over 100: 150 gives 1.5.
    EXPECT_FLOAT_EQ(Text::TextScale(), 1.5f);

    app.session().display().SetTheme(ThemeChoice::Auto);
    app.Restart();
    EXPECT_EQ(app.session().display().theme(), ThemeChoice::Auto);

    // Written straight into the store, since SetTheme takes only a ThemeChoice and SetTextSize
    // refuses sizes that are not offered.
    AppServices::Prefs().SetString(display_keys::kTheme, "purple");
    AppServices::Prefs().SetInt(display_keys::kTextSize, 300);
    app.Restart();
    EXPECT_EQ(app.session().display().theme(), ThemeChoice::Light);
    EXPECT_EQ(app.session().display().textSizePercent(), 100);
    EXPECT_FLOAT_EQ(Text::TextScale(), 1.0f);

    // Here the stored value has the wrong type, a text where a number is read, and it too must end
    // at 100.
    AppServices::Prefs().SetString(display_keys::kTextSize, "large");
    app.Restart();
    EXPECT_EQ(app.session().display().textSizePercent(), 100);
}

// The automatic theme switches in the frame whose time reaches the window's edge; with half a
// second per frame the local time is exact.
TEST(AutomaticTheme, SwitchesAtTheEdgesWhileTheAppRuns) {
    // Half a second is exact in binary, so adding it up frame by frame meets the edge without
    // rounding error.
    testing::AppHarness app(false, {1080, 1920}, 0.5);
    auto& clock = dynamic_cast<VirtualClock&>(app.loop().clock());
    DisplaySettings& display = app.session().display();
    std::vector<std::pair<bool, std::uint64_t>> reports;
    display.OnDarkWantedChanged(
        [&](bool dark) { reports.emplace_back(dark, app.loop().clock().FrameCount()); });
    ASSERT_EQ(reports.size(), 1u) << "the present value at once";
    EXPECT_FALSE(reports[0].first);
    app.Frames(1);  // the clock's first frame lasts no time

    // Starting at 19:59:58, the first frame reaches 58.5 and the next three reach 59, 59.5 and
    // 20:00:00, hence start + 3.
    clock.SetLocalTimeOfDay(20 * kHour - 2);
    display.SetTheme(ThemeChoice::Auto);
    app.Frames(1);
    EXPECT_EQ(reports.size(), 1u) << "still light at 19:59:58.5";
    const std::uint64_t start = app.loop().clock().FrameCount();
    app.Frames(3);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports[1].first);
    EXPECT_EQ(reports[1].second, start + 3) << "dark in the frame of 20:00:00";

    clock.SetLocalTimeOfDay(6 * kHour - 1);
    const std::uint64_t morning = app.loop().clock().FrameCount();
    // From 05:59:59 the second frame reaches 06:00:00; the third shows that the change is reported
    // once and not again in each frame.
    app.Frames(3);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_FALSE(reports[2].first);
    EXPECT_EQ(reports[2].second, morning + 2) << "light in the frame of 06:00:00";

    // A fixed choice does not follow the clock.
    display.SetTheme(ThemeChoice::Light);
    // 23:00 lies inside the default window, so the automatic choice would have reported dark here.
    clock.SetLocalTimeOfDay(23 * kHour);
    app.Frames(2);
    EXPECT_EQ(reports.size(), 3u);
    display.SetTheme(ThemeChoice::Dark);
    // No frame runs in between: a fixed choice reports within SetTheme itself.
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_TRUE(reports[3].first);
}

// An option that is not on the screen counts as unmarked.
bool Marked(testing::AppHarness& app, const std::string& option) {
    Element* e = app.Find(option);
    return e && e->Find("selectionCircle")->activeSelf();
}

TEST(SettingsScreen, MarksTheChoicesAndAppliesTheTextSizeToTheOpenScreen) {
    testing::AppHarness app;
    std::vector<bool> reports;
    app.session().display().OnDarkWantedChanged([&](bool dark) { reports.push_back(dark); });
    app.Load("LoginPage");
    app.Frames(2);
    app.Tap("GoToScene_Settings");
    app.Frames(2);
    ASSERT_EQ(app.loop().CurrentScreenName(), "Settings");
    EXPECT_TRUE(Marked(app, "ChangeTheme_light"));
    EXPECT_FALSE(Marked(app, "ChangeTheme_dark"));
    EXPECT_TRUE(Marked(app, "ChangeTextSize_100"));
    EXPECT_TRUE(Marked(app, "ChangeOption_fi"));

    // The languages come last, below the fold of a phone.
    app.Get("SettingsList").Get<ScrollView>()->SetVerticalNormalizedPosition(0);
    app.Frames(2);
    app.Tap("ChangeOption_sv");
    app.Frames(1);
    EXPECT_EQ(AppServices::Prefs().GetString("activeLanguage"), "sv");
    EXPECT_EQ(app.Get("headerTitle").Get<Text>()->text, "Inställningar");

    // Position 1 is the top of the list and 0 its end; the frames after a scroll let the rows
    // settle before the next tap.
    app.Get("SettingsList").Get<ScrollView>()->SetVerticalNormalizedPosition(1);
    app.Frames(2);
    // The label of an option that is neither the old nor the new choice, held across the tap:
    // going from 100 to 200 percent must double the height of this same element.
    Element& label = *app.Get("ChangeTextSize_150").Find("OptionText");
    const float before = label.Size().y;
    app.Tap("ChangeTextSize_200");
    EXPECT_EQ(AppServices::Prefs().GetInt(display_keys::kTextSize), 200);
    EXPECT_TRUE(Marked(app, "ChangeTextSize_200"));
    EXPECT_FALSE(Marked(app, "ChangeTextSize_100"));
    EXPECT_NEAR(label.Size().y, 2 * before, 2) << "the open screen measured again";

    app.Tap("ChangeTheme_dark");
    EXPECT_EQ(AppServices::Prefs().GetString(display_keys::kTheme), "dark");
    EXPECT_TRUE(Marked(app, "ChangeTheme_dark"));
    EXPECT_FALSE(Marked(app, "ChangeTheme_light"));
    // The false came on registering; changing the language and the text size added no report.
    EXPECT_EQ(reports, (std::vector<bool>{false, true}));
}

TEST(SettingsScreen, BackReturnsToTheScreenThatOpenedIt) {
    struct Case {
        const char* from;
        bool key;  // the back key, else the header's back button
    };
    for (Case c : {Case{"LoginPage", true}, Case{"LoginPage", false}, Case{"MainMenu", true},
                   Case{"MainMenu", false}}) {
        // A new app for each case, so the way back cannot come from an earlier one.
        testing::AppHarness app;
        app.Load(c.from);
        app.Frames(2);
        app.Tap("GoToScene_Settings");
        app.Frames(2);
        // A failure here ends the whole test, with the remaining cases not run.
        ASSERT_EQ(app.loop().CurrentScreenName(), "Settings") << c.from;
        if (c.key)
            app.PressKey(Key::Back);
        else
            app.Tap("PreviousPageClicked");
        app.Frames(2);
        EXPECT_EQ(app.loop().CurrentScreenName(), c.from) << (c.key ? "key" : "button");
    }
}

}  // namespace
}  // namespace vireon
