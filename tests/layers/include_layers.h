// The app's folders are layers: platform -> core -> the subsystems (login, viewer, cabin, ...)
// -> screens -> app. A file may include its own folder, a lower layer, and another subsystem as
// long as no circle of folders results; never a higher layer. This reads the #include lines of
// a source tree and names every include that breaks that: the upward ones with file and line,
// and each circle of folders with the includes that close it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vireon::layers {

// The layer of a top-level folder of src/: platform 0, core 1, screens 3, app 4, and every
// other folder a subsystem, 2.
int LayerOf(const std::string& folder);

// One include between two folders: "login/my_guides_manager.cpp:25" includes "screens/".
struct FolderInclude {
    std::string from;   // the including folder
    std::string to;     // the included folder
    std::string where;  // file relative to the tree, and line: "login/x.cpp:25"
};

struct LayerReport {
    // Includes that reach a higher layer.
    std::vector<FolderInclude> upward;
    // Each circle: the folders in it, and the includes between them that close it.
    struct Circle {
        std::vector<std::string> folders;
        std::vector<FolderInclude> includes;
    };
    std::vector<Circle> circles;

    bool Holds() const { return upward.empty() && circles.empty(); }
    // One line per finding, for a test's message.
    std::string Describe() const;
};

// Reads every .h, .hpp and .cpp file under `sourceRoot` (the src/ folder). An include counts
// when its quoted path starts with a top-level folder of the tree other than its own.
LayerReport CheckLayers(const std::filesystem::path& sourceRoot);

}  // namespace vireon::layers
