// Static labels: the text of their id in the active language's table, with case conversion,
// following a language change within one frame; and the info labels of the cabin flow.
#include <gtest/gtest.h>

#include "core/app_services.h"
#include "core/info_string_setup.h"
#include "core/static_string_setter_script.h"
#include "core/static_variables.h"
#include "platform/storage/preferences.h"
#include "platform/ui/graphics.h"
#include "support/app_harness.h"

namespace vireon {
namespace {

// One combination of the two case flags and the text that the label must show for it.
struct CaseRow {
    bool caps;
    bool lower;
    std::string expected;
};

// The harness, the table and the screen are built anew inside the test body for each row, so no
// row sees a text converted for another.
class StaticLabelTest : public ::testing::TestWithParam<CaseRow> {};

TEST_P(StaticLabelTest, ShowsTheTableTextInTheRequestedCase) {
    testing::AppHarness app(false);
    // Language and table are set before the screen loads, because the label is read right after
    // Load() with no frame in between.
    StaticVariables::currentLanguage = "fi";
    StaticVariables::staticStrings = R"({"harvester": "Harvesteri Ää"})";
    app.loop().RegisterScreen("S", [] {
        auto root = std::make_unique<Element>("Root");
        Element& label = root->AddChild("Label");
        label.Add<Text>("designed");
        auto row = GetParam();
        label.Add<StaticStringSetterScript>("harvester", row.caps, row.lower);
        return root;
    });
    app.Load("S");
    EXPECT_EQ(app.Get("Label").Get<Text>()->text, GetParam().expected);
}

// Ä and ä lie outside ASCII, so a conversion that handles single bytes would leave them unchanged
// and fail the rows with one flag. The last row fixes the order of the flags: with both set,
// capitals win.
INSTANTIATE_TEST_SUITE_P(Cases, StaticLabelTest,
                         ::testing::Values(CaseRow{false, false, "Harvesteri Ää"},
                                           CaseRow{true, false, "HARVESTERI ÄÄ"},
                                           CaseRow{false, true, "harvesteri ää"},
                                           CaseRow{true, true, "HARVESTERI ÄÄ"}));

TEST(StaticLabels, LanguageChangeReachesEveryLabelInTheNextFrame) {
    testing::AppHarness app(false);
    StaticVariables::currentLanguage = "fi";
    StaticVariables::staticStrings = R"({"a": "yksi", "b": "kaksi"})";
    app.loop().RegisterScreen("S", [] {
        auto root = std::make_unique<Element>("Root");
        for (const char* id : {"a", "b", "missing"}) {
            Element& label = root->AddChild(std::string("Label_") + id);
            label.Add<Text>("designed");
            label.Add<StaticStringSetterScript>(id);
        }
        return root;
    });
    app.Load("S");
    EXPECT_EQ(app.Get("Label_a").Get<Text>()->text, "yksi");
    EXPECT_EQ(app.Get("Label_missing").Get<Text>()->text, "") << "a missing id empties the label";

    // Language and table change together before the one frame runs, so the labels never see a
    // Swedish language with the Finnish table.
    StaticVariables::currentLanguage = "sv";
    StaticVariables::staticStrings = R"({"a": "ett", "b": "två"})";
    app.Frames(1);
    EXPECT_EQ(app.Get("Label_a").Get<Text>()->text, "ett");
    EXPECT_EQ(app.Get("Label_b").Get<Text>()->text, "två");

    // A table that is not a JSON object leaves the labels as they are.
    StaticVariables::currentLanguage = "en";
    // The language changes here as well, so the labels have a reason to read the table again;
    // "ett" from the previous table must survive the failed parse.
    StaticVariables::staticStrings = "not json";
    app.Frames(1);
    EXPECT_EQ(app.Get("Label_a").Get<Text>()->text, "ett");
}

TEST(InfoLabels, FollowTheStoredLanguageWhenShownAgain) {
    testing::AppHarness app(false);
    app.loop().RegisterScreen("S", [] {
        auto root = std::make_unique<Element>("Root");
        Element& label = root->AddChild("Info");
        label.Add<Text>("designed");
        label.Add<InfoStringSetup>("cabin_help");
        return root;
    });
    app.Load("S");
    Element& info = app.Get("Info");
    EXPECT_EQ(info.Get<Text>()->text, "designed") << "no active language: keeps its text";

    auto& prefs = AppServices::Prefs();
    prefs.SetString("activeLanguage", "de");
    // The key is the language code, an underscore and the label's id: "de" and "cabin_help" give
    // "de_cabin_help".
    prefs.SetString("de_cabin_help", "Hilfe");
    app.Frames(1);
    EXPECT_EQ(info.Get<Text>()->text, "designed") << "changes only when shown again";
    // No frame runs between showing the label and reading it, so the new text must be in place
    // when SetActive(true) returns.
    info.SetActive(false);
    info.SetActive(true);
    EXPECT_EQ(info.Get<Text>()->text, "Hilfe");
    // No "fi_cabin_help" was stored. The label must become empty and not keep the German text of
    // the last showing.
    prefs.SetString("activeLanguage", "fi");
    info.SetActive(false);
    info.SetActive(true);
    EXPECT_EQ(info.Get<Text>()->text, "") << "a key the store lacks gives an empty label";
}

}  // namespace
}  // namespace vireon
