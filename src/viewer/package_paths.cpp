/*
 * Builds the paths of a guide package's files from names and language codes. The path builders put
 * each name through IsPlainName first, and a refused name gives nullopt or an empty string, which
 * callers have to check for. Roots are joined without a separator, so a root must end with a
 * slash. FindPageFile and the directory form of StartPageLanguages consult the disk; the rest only
 * works on text, so a path it returns may name no file.
 */
#include "viewer/package_paths.h"

#include <algorithm>

#include "platform/storage/file_system.h"

namespace vireon::package_paths {

bool IsPlainName(std::string_view name) {
    return FileSystem::IsSafePathSegment(name);
}

std::string SubtitleStem(std::string_view video) {
    // Cut at the first dot: "intro.v2.mp4" gives "intro". Without a dot, find returns npos and the
    // whole name stays.
    return std::string(video.substr(0, video.find('.')));
}

std::optional<std::string> FindPageFile(const std::string& root, const std::string& language,
                                        const std::string& page) {
    if (!IsPlainName(page) || !IsPlainName(language))
        return std::nullopt;
    auto files = FileSystem::ListFiles(root + "pages/" + language + "/", page + ".text");
    if (!files || files->empty())
        return std::nullopt;
    return files->front().string();
}

namespace {
constexpr std::string_view kPages = "pages/";
constexpr std::string_view kStartPage = "/info.text";
}  // namespace

std::vector<std::string> StartPageLanguages(const std::string& root) {
    std::vector<std::string> languages;
    auto dirs = FileSystem::ListDirectories(root + std::string(kPages));
    if (!dirs)
        return languages;
    for (const auto& dir : *dirs) {
        std::string code = dir.filename().string();
        if (IsPlainName(code) && FileSystem::Exists(dir.string() + std::string(kStartPage)))
            languages.push_back(code);
    }
    std::sort(languages.begin(), languages.end());
    return languages;
}

std::vector<std::string> StartPageLanguages(const std::vector<std::string>& paths) {
    std::vector<std::string> languages;
    for (std::string_view path : paths) {
        // The length test keeps the subtraction below from wrapping: "pages/info.text" has 15
        // characters and meets the other two tests by using one slash for both, yet prefix and
        // suffix together need 16. "pages/fi/info.text" has 18, which leaves the 2 of "fi".
        if (path.size() <= kPages.size() + kStartPage.size() || !path.starts_with(kPages) ||
            !path.ends_with(kStartPage))
            continue;
        std::string_view code =
            path.substr(kPages.size(), path.size() - kPages.size() - kStartPage.size());
        if (!code.empty() && IsPlainName(code))
            languages.emplace_back(code);
    }
    std::sort(languages.begin(), languages.end());
    // std::unique drops only equal neighbours, so the sort has to come first.
    languages.erase(std::unique(languages.begin(), languages.end()), languages.end());
    return languages;
}

std::optional<std::string> VisNavFile(const std::string& root, const std::string& language,
                                      const std::string& name) {
    if (!IsPlainName(name) || !IsPlainName(language))
        return std::nullopt;
    return root + "visnavs/" + language + "/" + name + ".text";
}

std::string PictureUrl(const std::string& root, const std::string& name) {
    return IsPlainName(name) ? "file://" + root + "images/" + name : std::string();
}

std::string VideoPath(const std::string& root, const std::string& name) {
    return IsPlainName(name) ? root + "videos/" + name : std::string();
}

std::string SubtitlePath(const std::string& root, const std::string& stem,
                         const std::string& language) {
    if (!IsPlainName(stem) || !IsPlainName(language))
        return "";
    return root + "subtitles/" + stem + "_" + language + ".srt";
}

}  // namespace vireon::package_paths
