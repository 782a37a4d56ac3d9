// The harbour instructions: the built-in content's installation (missing, older, damaged, a
// half-made copy, a newer or current one left alone), the machine-type step and the second
// step with their history, and the check of the built-in content.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "acquisition/harbour_content.h"
#include "core/app_services.h"
#include "core/fader_manager.h"
#include "core/static_variables.h"
#include "login/login_page_manager.h"
#include "platform/archive/zip_writer.h"
#include "platform/storage/preferences.h"
#include "platform/ui/element.h"
#include "screens/harbour_start_page.h"
#include "screens/ui_kit.h"
#include "sideguides/harbour_page_manager.h"
#include "support/app_harness.h"
#include "test_content.h"
#include "tools/package_checker.h"

namespace vireon::test {
namespace {

namespace fsys = std::filesystem;
using SV = StaticVariables;

// The names and sizes of a tree's files.
std::vector<std::pair<std::string, std::uintmax_t>> Files(const fsys::path& tree) {
    std::vector<std::pair<std::string, std::uintmax_t>> files;
    // A tree that cannot be listed gives an empty list. Names and sizes are compared, not
    // contents, so a change that keeps a file's size does not show; test data that must count as
    // different needs another length.
    auto listing = ZipWriter::ListTree(tree);
    if (!listing)
        return files;
    for (const TreeFile& file : listing->files)
        files.emplace_back(file.name, file.size);
    return files;
}

// A small built-in copy: version 3, the three folders with a page each.
void WriteBuiltIn(const fsys::path& port) {
    // The line break makes this file 2 bytes long against 1 for the "1", "2" or "4" written below,
    // which lets Files() tell the versions apart. Reading the version has to accept it with and
    // without the break.
    WriteFile(port, "version", "3\n");
    for (const char* folder : {"Folder1", "Folder2", "Folder3"})
        WriteFile(port / folder, "pages/en/info.text", R"({"title": "Harbour", "link1": "a"})");
}

TEST(HarbourContentTest, InstallsWhenMissingOlderOrDamaged) {
    struct Case {
        const char* label;
        std::function<void(const fsys::path& installed)> device;
        bool installs;
    };
    const Case cases[] = {
        {"nothing on the device", [](const fsys::path&) {}, true},
        {"an older copy",
         [](const fsys::path& d) {
             WriteBuiltIn(d);
             WriteFile(d, "version", "2");
             // A page that the built-in copy does not have. It must be gone afterwards, which
             // shows that the old copy is replaced as a whole and not just written over.
             WriteFile(d, "Folder2/pages/en/old_page.text", "{}");
         },
         true},
        {"a copy without a version",
         [](const fsys::path& d) {
             WriteBuiltIn(d);
             fsys::remove(d / "version");
         },
         true},
        {"a current copy with a file missing",
         [](const fsys::path& d) {
             // The version is current in this case and the next, so it does not settle the
             // question alone: a missing file, or one of 4 bytes where a whole page belongs, must
             // still bring an installation.
             WriteBuiltIn(d);
             fsys::remove(d / "Folder3/pages/en/info.text");
         },
         true},
        {"a current copy with a file cut short",
         [](const fsys::path& d) {
             WriteBuiltIn(d);
             WriteFile(d, "Folder1/pages/en/info.text", "{\"ti");
         },
         true},
        {"a current copy", [](const fsys::path& d) { WriteBuiltIn(d); }, false},
        {"a newer copy",
         [](const fsys::path& d) {
             WriteBuiltIn(d);
             // A higher number stays: 4 against the built-in 3 installs nothing, while 2 against 3
             // does. A plain test for a difference would put older content over newer.
             WriteFile(d, "version", "4");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        fsys::path builtIn = dir.path() / "resources/harbour/Port";
        WriteBuiltIn(builtIn);
        std::string root = (dir.path() / "data").string() + "/";
        fsys::path installed = dir.path() / "data/Port/Port";
        c.device(installed);
        auto before = Files(installed);

        // An empty reason means there is nothing to do. It has to be asked before InstallIfNeeded,
        // which takes the reason away, and the two must agree in each case.
        EXPECT_EQ(HarbourContent::WhyInstall(builtIn, root).empty(), !c.installs);
        Result<bool> result = HarbourContent::InstallIfNeeded(zipit{}, builtIn, root);
        // The result tells first whether the call failed and then whether it installed. A current
        // copy is a success with the value false, so the two are checked apart.
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(*result, c.installs);
        if (c.installs)
            EXPECT_EQ(Files(installed), Files(builtIn));
        else
            EXPECT_EQ(Files(installed), before);
        // Only the copy lies in "Port/": no archive, no working directories.
        std::vector<std::string> entries;
        for (const auto& entry : fsys::directory_iterator(dir.path() / "data/Port"))
            entries.push_back(entry.path().filename().string());
        EXPECT_EQ(entries, std::vector<std::string>{"Port"});
    }
}

TEST(HarbourContentTest, AHalfMadeCopyIsNeverShown) {
    TempDir dir;
    fsys::path builtIn = dir.path() / "builtin/Port";
    WriteBuiltIn(builtIn);
    std::string root = (dir.path() / "data").string() + "/";
    // An earlier copy, and an installation killed while it unpacked the new one.
    WriteBuiltIn(dir.path() / "data/Port/Port");
    WriteFile(dir.path() / "data/Port/Port", "version", "1");
    // What the killed installation left has the new version but no pages. It must be thrown away
    // and made again; moved into place as it is, it would pass for version 3 with nothing to show.
    WriteFile(dir.path() / "data/Port/.staging/Port", "version", "3");
    auto earlier = Files(dir.path() / "data/Port/Port");
    ASSERT_TRUE(HarbourContent::InstallIfNeeded(zipit{}, builtIn, root).value_or(false));
    EXPECT_EQ(Files(dir.path() / "data/Port/Port"), Files(builtIn));
    EXPECT_FALSE(fsys::exists(dir.path() / "data/Port/.staging"));
    // Guards the test itself: version "1" has 1 byte and "3\n" has 2, so the earlier copy does
    // differ from the built-in one, and the equality above can come only from the replacement.
    EXPECT_NE(earlier, Files(builtIn));
}

TEST(HarbourContentTest, BuiltInContentPassesTheCheck) {
    fsys::path builtIn = HarbourContent::BuiltIn(VIREON_RESOURCE_DIR);
    ASSERT_TRUE(PackageChecker::IsHarbourDirectory(builtIn));
    CheckReport report;
    PackageChecker::CheckHarbour(builtIn, report);
    std::string findings;
    for (const CheckFinding& finding : report.findings())
        findings += CheckReport::Format(finding) + "\n";
    EXPECT_EQ(report.ProblemCount(), 0u) << findings;
    EXPECT_EQ(report.WarningCount(), 0u) << findings;
    ASSERT_TRUE(HarbourContent::Version(builtIn).has_value());
}

TEST(HarbourContentTest, CheckFindsSeededFaults) {
    struct Case {
        const char* label;
        std::function<void(const fsys::path&)> seed;
        const char* expected;
    };
    // expected is one part of the formatted findings: the file, the place in it and the reason. In
    // the first case the link stays in info.text while its page goes, so the finding names the
    // file that holds the link.
    const Case cases[] = {
        {"a topic link to no page",
         [](const fsys::path& p) { fsys::remove(p / "Folder2/pages/sv/engine_heater.text"); },
         "Folder2/pages/sv/info.text: link4: page \"engine_heater\" does not exist in pages/sv"},
        {"an empty topic link",
         [](const fsys::path& p) {
             // The page gives link1 to link3 and leaves link4 out; an absent link is reported as
             // an empty one.
             WriteFile(p, "Folder1/pages/en/info.text",
                       R"({"link1": "before_start", "link2": "before_start",
                           "link3": "before_start", "rows": []})");
         },
         "Folder1/pages/en/info.text: link4: empty"},
        {"a video row without its address",
         [](const fsys::path& p) {
             WriteFile(p, "Folder3/pages/fi/before_start.text",
                       R"({"rows": [{"components": [{"component_type": "video",
                           "settings": {"imagename": "before_start.png"}}]}]})");
         },
         "Folder3/pages/fi/before_start.text: rows[0].components[0].settings.link: a harbour "
         "video row needs the web address of its video"},
        {"a version that is no number", [](const fsys::path& p) { WriteFile(p, "version", "v2"); },
         "version: must be a whole number"},
        {"a machine type missing", [](const fsys::path& p) { fsys::remove_all(p / "Folder3"); },
         "Folder3: missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        fsys::path copy = dir.path() / "Port";
        // Each fault goes into a fresh copy of the real content, which passes the check by itself
        // as the test above shows, so the findings come from that fault.
        fsys::copy(HarbourContent::BuiltIn(VIREON_RESOURCE_DIR), copy,
                   fsys::copy_options::recursive);
        c.seed(copy);
        CheckReport report;
        PackageChecker::CheckHarbour(copy, report);
        std::string findings;
        for (const CheckFinding& finding : report.findings())
            findings += CheckReport::Format(finding) + "\n";
        EXPECT_NE(findings.find(c.expected), std::string::npos) << findings;
        EXPECT_GT(report.ProblemCount(), 0u);
    }
}

class HarbourScreenTest : public ::testing::Test {
protected:
    // An ASSERT returns from its function and cannot be used in a constructor, so the wait for the
    // copy is an EXPECT. The language is set before the login page loads, because the tests expect
    // English names such as FIXED CABIN.
    HarbourScreenTest() {
        AppServices::Prefs().SetString("activeLanguage", "en");
        app_.Load("LoginPage");
        app_.Frames(1);
        // The login page installs the built-in copy in the background.
        EXPECT_TRUE(app_.RunUntil(
            [&] { return fsys::exists(app_.dataDir() / "Port/Port/Folder3/pages/en/info.text"); }));
    }
    std::string Top() const { return SV::pageHistory.empty() ? "" : SV::pageHistory.top(); }
    // A std::stack can be read only at its top, so a copy is emptied and each token goes in at the
    // front. After pushing Login and then Harbour1, Harbour1 is taken first and Login is put
    // before it, which gives {Login, Harbour1}, oldest first.
    std::vector<std::string> History() const {
        std::vector<std::string> tokens;
        auto copy = SV::pageHistory;
        for (; !copy.empty(); copy.pop())
            tokens.insert(tokens.begin(), copy.top());
        return tokens;
    }
    void OpenHarbour() {
        // Each load of the login page checks the built-in copy in the background; a machine
        // type chosen meanwhile waits for it, so the cases below start once it is done.
        ASSERT_TRUE(app_.RunUntil([] { return !HarbourContent::Installing(); }));
        app_.Get("LoginPageManager").Get<LoginPageManager>()->HarbourButtonClicked();
        ASSERT_TRUE(
            app_.RunUntil([&] { return app_.loop().CurrentScreenName() == "HarbourStartPage"; }));
    }
    vireon::testing::AppHarness app_;
};

TEST_F(HarbourScreenTest, LoginPageInstalledTheBuiltInCopy) {
    EXPECT_EQ(HarbourContent::WhyInstall(HarbourContent::BuiltIn(VIREON_RESOURCE_DIR),
                                         app_.storageRoot()),
              "");
}

TEST_F(HarbourScreenTest, MachineTypeSetsTheFolderAndOpensItsPageInfo) {
    struct Case {
        const char* id;
        const char* folder;
        const char* machineName;  // "" when the screen stays
    };
    const Case cases[] = {
        {"fixed_cabin", "Folder1/", "FIXED CABIN"},
        {"harvester", "Folder2/", "HARVESTER"},
        {"forwarder", "Folder3/", "FORWARDER"},
        {"digger", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SV::pageHistory = {};
        // These values are marks: a field that still reads "offline" or "unchanged" after the call
        // was not written, which is how the unknown id is told from the known ones.
        SV::currentMode = "offline";
        SV::nextPage = "unchanged";
        OpenHarbour();
        EXPECT_EQ(History(), std::vector<std::string>{"Login"});
        auto* manager = app_.Get("HarbourPageManager").Get<HarbourPageManager>();
        FaderManager* fader = FaderManager::Find();
        manager->GoToHarbourPageTwo(c.id);
        // The path is set even for an id that matches no machine type: "digger" leaves the bare
        // Port/Port/ without a folder. Mode, next page, history and screen stay as they were.
        EXPECT_EQ(SV::currentPath.value_or(""), app_.storageRoot() + "Port/Port/" + c.folder);
        if (*c.machineName) {
            EXPECT_EQ(SV::currentMode.value_or(""), "online");
            EXPECT_EQ(SV::nextPage.value_or(""), "info");
            EXPECT_EQ(SV::currentMachineName.value_or(""), c.machineName);
            EXPECT_EQ(History(), (std::vector<std::string>{"Login", "Harbour1"}));
            // The check stops at the request to the fader, so no case has to wait for the fade or
            // for the page itself.
            EXPECT_EQ(fader->sceneToLoad, "PageTemplate");
        } else {
            EXPECT_EQ(SV::currentMode.value_or(""), "offline");
            EXPECT_EQ(SV::nextPage.value_or(""), "unchanged");
            EXPECT_EQ(History(), std::vector<std::string>{"Login"});
            EXPECT_EQ(fader->sceneToLoad, "");
        }
        app_.Load("LoginPage");
        app_.Frames(1);
    }
}

TEST_F(HarbourScreenTest, BackWithLoginReturnsToTheLoginPage) {
    OpenHarbour();
    app_.Frames(1);
    app_.PressKey(Key::Back);
    EXPECT_TRUE(app_.RunUntil([&] { return app_.loop().CurrentScreenName() == "LoginPage"; }));
    EXPECT_TRUE(SV::pageHistory.empty());
}

// The second step: a screen with the topics panel over a harbour folder's page "info".
TEST_F(HarbourScreenTest, TopicButtonsOpenTheirPagesAndPushHarbour2Page) {
    // Builds a screen of just a fader and the panel, so that the buttons are tested without the
    // page around them. The panel gets its size here because no page sets it.
    app_.loop().RegisterScreen("HarbourInfo", [] {
        auto root = ui::ScreenRoot();
        FaderManager* fader = ui::Fader(*root).Get<FaderManager>();
        HarbourTopicsPanel(*root, fader).rect().sizeDelta = {880, 800};
        return root;
    });
    struct Case {
        const char* button;
        const char* page;  // "" when nothing opens
        const char* folder;
    };
    const Case cases[] = {
        {"TransportPositionButtonClicked", "transport_position", "Folder2/"},
        {"LiftingAndFasteningButtonClicked", "lifting_and_fastening", "Folder1/"},
        {"BeforeStartButtonClicked", "before_start", "Folder3/"},
        {"EngineHeaterButtonClicked", "engine_heater", "Folder2/"},
        {"EngineHeaterButtonClicked", "", "Folder9/"},  // no info.text there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " in " + c.folder);
        // Path, page and history are put in place before the screen loads, as the machine-type
        // step leaves them. They are set anew in each case, since a tap that opens a page changes
        // the page and the history.
        SV::currentPath = app_.storageRoot() + "Port/Port/" + c.folder;
        SV::nextPage = "info";
        SV::pageHistory = {};
        SV::pageHistory.push("Login");
        SV::pageHistory.push("Harbour1");
        app_.Load("HarbourInfo");
        app_.Frames(1);
        // The page's own back step answers the back key on the page screen, not the panel.
        app_.PressKey(Key::Back);
        app_.Frames(1);
        EXPECT_EQ(SV::pageHistory.size(), 2u);
        app_.Tap(c.button);
        if (*c.page) {
            EXPECT_EQ(SV::nextPage.value_or(""), c.page);
            EXPECT_EQ(History(), (std::vector<std::string>{"Login", "Harbour1", "Harbour2Page"}));
            // No wait comes before this check: the page must be the current screen when Tap
            // returns, unlike the machine-type step, which asks the fader.
            EXPECT_EQ(app_.loop().CurrentScreenName(), "PageTemplate");
        } else {
            EXPECT_EQ(SV::nextPage.value_or(""), "info");
            EXPECT_EQ(SV::pageHistory.size(), 2u);
            EXPECT_EQ(app_.loop().CurrentScreenName(), "HarbourInfo");
        }
    }
}

}  // namespace
}  // namespace vireon::test
