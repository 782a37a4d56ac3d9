// The start page at every screen size: on a phone the machine's picture above the four
// sections; on a screen wider than tall the picture beside them, as tall as they are, with all
// of it on the screen, and the search field as wide as the content it searches.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/static_variables.h"
#include "support/app_harness.h"

namespace vireon {
namespace {

namespace fsys = std::filesystem;

void OpenGuide(testing::AppHarness& app) {
    fsys::path root = app.dataDir() / "offline" / "H8A1001";
    fsys::create_directories(root / "pages" / "en");
    std::ofstream(root / "pages" / "en" / "info.text")
        << R"({"name": "H8", "icon": "harvester_h8", "button1_name": "Fast guide"})";
    StaticVariables::currentPath = root.string() + "/";
    StaticVariables::currentLanguage = "en";
    StaticVariables::showEula = false;
    StaticVariables::pageHistory.push("Login");
    app.Load("GuideStartPage");
    app.Frames(1);
}

TEST(StartPageLayout, WideScreensShowThePictureBesideTheSectionsAllAtOnce) {
    struct Case {
        Vec2 size;
        bool beside;
    };
    for (const Case& c : {Case{{1080, 1920}, false}, Case{{720, 1280}, false},
                          Case{{1920, 1200}, true}, Case{{1280, 800}, true}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.size.x)) + "x" +
                     std::to_string(static_cast<int>(c.size.y)));
        testing::AppHarness app(true, c.size);
        OpenGuide(app);
        Rect picture = app.Get("MachinePicture").WorldRect();
        Rect first = app.Get("FastGuideButtonOnClick").WorldRect();
        Rect last = app.Get("MaintenanceButtonOnClick").WorldRect();
        Rect info = app.Get("InfoButtonOnClick").WorldRect();
        EXPECT_LE(info.y + info.h, c.size.y)
            << "the sections and the info button are on the screen";
        if (c.beside) {
            EXPECT_FLOAT_EQ(picture.y, first.y);
            EXPECT_LT(picture.x + picture.w, first.x);
            EXPECT_FLOAT_EQ(picture.y + picture.h, info.y + info.h)
                << "the picture is as tall as the sections and the info button";
        } else {
            EXPECT_LT(picture.y + picture.h, first.y) << "above them";
            EXPECT_FLOAT_EQ(picture.x, first.x);
        }
        // The search field keeps to the content under it.
        Rect field = app.Get("searchInput").WorldRect();
        EXPECT_NEAR(field.x, picture.x, 0.5f);
        EXPECT_NEAR(field.x + field.w, last.x + last.w, 0.5f);
    }
}

}  // namespace
}  // namespace vireon
