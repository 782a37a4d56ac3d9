// The layers of src/: the app's own tree keeps them, and the check finds what would break them
// (an upward include, a circle of subsystems) in small trees made for each fault.
#include "include_layers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace vireon::layers {
namespace {

namespace fs = std::filesystem;

// Runs the check on the real sources, so a forbidden include anywhere in them fails this test with
// the report as its message.
TEST(IncludeLayers, TheAppsSourceTreeKeepsItsLayers) {
    const fs::path root = VIREON_SOURCE_DIR;
    // Without these folders there could be little or nothing to scan, and an empty report would
    // pass as a tree that keeps its layers.
    for (const char* folder : {"platform", "core", "screens", "app"})
        ASSERT_TRUE(fs::is_directory(root / folder)) << root / folder;
    LayerReport report = CheckLayers(root);
    EXPECT_TRUE(report.Holds()) << report.Describe();
}

// The path is relative to the tree's root, and the text is the file's whole content.
struct File {
    std::string path;
    std::string text;
};

// The entries of kCases are filled by position, so the order of these fields matters. An empty
// list means that no such finding may appear.
struct Case {
    const char* name;
    std::vector<File> files;
    std::vector<std::string> upward;   // where each upward include is
    std::vector<std::string> circles;  // each circle's folders, joined by " "
    std::vector<std::string> closing;  // the includes named for the circles, in order
};

// Owns a directory on disk for as long as the object lives. A copy would name the same directory,
// and the first one destroyed would delete it for both.
class Tree {
public:
    explicit Tree(const std::vector<File>& files) {
        std::random_device random;
        // The random number keeps test runs at the same time from sharing a directory.
        root_ = fs::temp_directory_path() / ("layers-" + std::to_string(random()));
        // An include counts only when its target is an existing folder. These are made even when a
        // case puts no file in them: the case that includes app/flow_runner.h from login relies on
        // the empty app folder.
        for (const char* folder : {"platform", "core", "login", "screens", "app"})
            fs::create_directories(root_ / folder);
        for (const File& file : files) {
            // Opening an ofstream does not create folders, so nested ones such as platform/ui, and
            // further subsystems such as cabin, are made first.
            fs::create_directories((root_ / file.path).parent_path());
            // The temporary stream closes at the end of the statement, so the text is written out
            // before the check reads it.
            std::ofstream(root_ / file.path) << file.text;
        }
    }
    ~Tree() { fs::remove_all(root_); }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

// Included files need not exist, as only their folder is looked at. In the second case
// core/state.cpp:3 is upward, and together with the otherwise allowed include from screens back to
// core it also closes a circle; the include of platform stays out, as nothing leads back from
// there. In the ring, closing is ordered by including folder: cabin, languages, login.
const Case kCases[] = {
    {"layers kept, with what does not count",
     {{"platform/ui/widget.h", "#include \"platform/runtime/task.h\"\n"},
      {"core/state.cpp", "#include <vector>\n#include \"platform/ui/widget.h\"\n"},
      {"login/page.cpp",
       "#include \"core/state.h\"\n#include \"viewer/pages.h\"\n#include \"page.h\"\n"
       "// #include \"screens/login_page.h\"\n#include \"nlohmann/json.hpp\"\n"},
      {"viewer/pages.cpp", "#include \"core/state.h\"\n"},
      {"screens/login_page.cpp", "#include \"login/page.h\"\n"},
      {"app/main.cpp", "#include \"screens/login_page.h\"\n#include \"core/state.h\"\n"}},
     {},
     {},
     {}},
    {"the core includes a screen",
     {{"core/state.cpp",
       "#include \"platform/ui/widget.h\"\n\n#  include \"screens/login_page.h\"\n"},
      {"screens/login_page.cpp", "#include \"core/state.h\"\n"}},
     {"core/state.cpp:3"},
     {"core screens"},
     {"core/state.cpp:3", "screens/login_page.cpp:1"}},
    {"the platform reaches a subsystem from a nested folder",
     {{"platform/ui/widget.cpp", "// widgets\n#include \"cabin/store.h\"\n"},
      {"cabin/store.h", "#pragma once\n"}},
     {"platform/ui/widget.cpp:2"},
     {},
     {}},
    {"a controller includes the app",
     {{"login/page.cpp", "#include \"app/flow_runner.h\"\n"}},
     {"login/page.cpp:1"},
     {},
     {}},
    {"two subsystems include each other",
     {{"login/page.cpp", "#include \"sideguides/harbour.h\"\n"},
      {"sideguides/harbour.cpp", "#include \"core/state.h\"\n#include \"login/installer.h\"\n"}},
     {},
     {"login sideguides"},
     {"login/page.cpp:1", "sideguides/harbour.cpp:2"}},
    {"three subsystems in a ring, one apart",
     {{"cabin/login.cpp", "#include \"login/popup.h\"\n"},
      {"login/page.cpp", "#include \"languages/chooser.h\"\n"},
      {"languages/panel.cpp", "#include \"cabin/store.h\"\n"},
      {"viewer/pages.cpp", "#include \"cabin/store.h\"\n"}},
     {},
     {"cabin languages login"},
     {"cabin/login.cpp:1", "languages/panel.cpp:1", "login/page.cpp:1"}},
};

TEST(IncludeLayers, FindsUpwardIncludesAndCirclesOfFolders) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case and removed at the end of the pass, so no file of one case
        // reaches the next.
        Tree tree(c.files);
        LayerReport report = CheckLayers(tree.root());
        std::vector<std::string> upward, circles, closing;
        for (const FolderInclude& up : report.upward)
            upward.push_back(up.where);
        for (const LayerReport::Circle& circle : report.circles) {
            std::string folders;
            for (const std::string& folder : circle.folders)
                folders += (folders.empty() ? "" : " ") + folder;
            circles.push_back(folders);
            // The includes of all circles run into one list, in the order of the circles.
            for (const FolderInclude& include : circle.includes)
                closing.push_back(include.where);
        }
        // Vectors compare element by element, so these checks fix the order of the findings too.
        EXPECT_EQ(upward, c.upward);
        EXPECT_EQ(circles, c.circles);
        EXPECT_EQ(closing, c.closing);
        EXPECT_EQ(report.Holds(), c.upward.empty() && c.circles.empty());
    }
}

// Each finding appears once here: core reaches screens with no way back, so it is upward only,
// while login and sideguides share layer 2, so theirs is a circle only.
TEST(IncludeLayers, TheMessageNamesTheIncludeAndTheLayers) {
    Tree tree({{"core/state.cpp", "#include \"screens/login_page.h\"\n"},
               {"login/page.cpp", "#include \"sideguides/harbour.h\"\n"},
               {"sideguides/harbour.cpp", "#include \"login/installer.h\"\n"}});
    EXPECT_EQ(CheckLayers(tree.root()).Describe(),
              "upward: core/state.cpp:1 includes screens/ (layer 1 reaches layer 3)\n"
              "circle of folders: login sideguides\n"
              "  login/page.cpp:1 includes sideguides/\n"
              "  sideguides/harbour.cpp:1 includes login/\n");
}

}  // namespace
}  // namespace vireon::layers
