#include "viewer/package_paths.h"

#include "platform/storage/file_system.h"

namespace vireon::package_paths {

bool IsPlainName(std::string_view name) {
    return FileSystem::IsSafePathSegment(name);
}

std::string SubtitleStem(std::string_view video) {
    // Without a dot, find gives npos and the whole name is kept; "a.b.mp4" gives "a" and ".mp4"
    // gives an empty stem.
    return std::string(video.substr(0, video.find('.')));
}

std::optional<std::string> FindPageFile(const std::string& root, const std::string& language,
                                        const std::string& page) {
    if (!IsPlainName(page) || !IsPlainName(language))
        return std::nullopt;
    // A wildcard in the page name can match several files; the first one listed is used.
    auto files = FileSystem::ListFiles(root + "pages/" + language + "/", page + ".text");
    if (!files || files->empty())
        return std::nullopt;
    return files->front().string();
}

std::optional<std::string> VisNavFile(const std::string& root, const std::string& language,
                                      const std::string& name) {
    if (!IsPlainName(name) || !IsPlainName(language))
        return std::nullopt;
    // Unlike FindPageFile, this does not look at the disk, so the file may not exist.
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
