// Checks a whole content directory of the guide server (see docs/content.md): the API key,
// every guide's guide.json and package tree, the general packages, the cabin layouts with the
// assets they name, the language list, the info strings and the two dated packages.
#pragma once

#include <filesystem>

#include "tools/check_report.h"

namespace vireon {

class ContentChecker {
public:
    // True when dir looks like a content directory (it has "guides" or "api-key") rather than
    // one package tree.
    static bool IsContentDirectory(const std::filesystem::path& dir);

    static void Check(const std::filesystem::path& dir, CheckReport& report);
};

}  // namespace vireon
