// The colours of the screens and their controllers come from the theme's roles: a colour written
// out in their code would stay the same in the light and the dark theme. Only the platform layer
// (the theme's own tables, the renderer) writes colours.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(ColourLiterals, NoneOutsideThePlatformLayer) {
    const fs::path root = VIREON_SOURCE_DIR;
    ASSERT_TRUE(fs::is_directory(root / "screens")) << root;
    std::string found;
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path& path = entry.path();
        if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h"))
            continue;
        const fs::path relative = fs::relative(path, root);
        if (*relative.begin() == "platform")
            continue;
        ++files;
        std::ifstream in(path);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            if (line.find("Color::Rgb(") != std::string::npos ||
                line.find("Color{") != std::string::npos)
                found += relative.string() + ":" + std::to_string(number) + ": " + line + "\n";
        }
    }
    EXPECT_GT(files, 100) << "the screens' and subsystems' sources were not found";
    EXPECT_TRUE(found.empty()) << "colours written out (give the graphic a Tone):\n" << found;
}

}  // namespace
