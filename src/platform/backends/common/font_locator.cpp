#include "platform/backends/common/font_locator.h"

#include <array>
#include <cstdio>
#include <filesystem>

#include "platform/runtime/log.h"

namespace vireon {

namespace {

constexpr const char* kDebianFontDir = "/usr/share/fonts/truetype/noto/";

bool IsFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// Runs fc-match for a fixed family and style (constants of this file, never outside text) and
// returns the file it names.
std::string AskFontconfig(const std::string& family, const std::string& style) {
    std::string command = "fc-match -f '%{file}' '" + family + ":style=" + style + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string out;
    std::array<char, 512> buffer{};
    while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
        out.append(buffer.data(), n);
    pclose(pipe);
    return out;
}

}  // namespace

std::string FontLocator::Find(const std::string& debianFileName, const std::string& family,
                              const std::string& style) {
    std::string debian = kDebianFontDir + debianFileName;
    if (IsFile(debian))
        return debian;
    // fc-match always answers with its best substitute; a substitute from another family would
    // silently change how the app looks (or lack the signs we came for), so only Noto counts.
    std::string matched = AskFontconfig(family, style);
    std::string fileName = std::filesystem::path(matched).filename().string();
    std::string wanted = family;
    std::erase(wanted, ' ');
    if (IsFile(matched) && fileName.rfind(wanted, 0) == 0)
        return matched;
    return {};
}

Result<FontFiles> FontLocator::Locate() {
    FontFiles files;
    files.regular = Find("NotoSans-Regular.ttf", "Noto Sans", "Regular");
    if (files.regular.empty()) {
        return Result<FontFiles>::Error(
            "Font not found: Noto Sans (looked in " + std::string(kDebianFontDir) +
            " and asked fc-match); install the Debian package fonts-noto-core");
    }
    files.bold = Find("NotoSans-Bold.ttf", "Noto Sans", "Bold");
    files.symbols = Find("NotoSansSymbols-Regular.ttf", "Noto Sans Symbols", "Regular");
    files.symbols2 = Find("NotoSansSymbols2-Regular.ttf", "Noto Sans Symbols2", "Regular");
    if (files.bold.empty())
        Log::Warn("Font not found: Noto Sans Bold; bold text is emboldened from the regular face");
    if (files.symbols.empty())
        Log::Warn("Font not found: Noto Sans Symbols; some signs will show as boxes");
    if (files.symbols2.empty())
        Log::Warn("Font not found: Noto Sans Symbols2; some signs will show as boxes");
    return files;
}

}  // namespace vireon
