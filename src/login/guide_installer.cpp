#include "login/guide_installer.h"

#include <filesystem>

#include "platform/storage/file_system.h"

namespace vireon {

namespace fsys = std::filesystem;

Status GuideInstaller::Install(const zipit& zipper, const std::string& archive,
                               const std::string& target) {
    std::string staging = target + kStagingDirectory + "/";
    if (auto s = DeleteSubDirectories(staging); !s)
        return s;
    if (auto s = FileSystem::CreateDirectories(staging); !s)
        return s;

    // The reader refuses a package whose files would not fit in the free space, before it
    // writes anything; the old guide is still there then.
    if (auto s = zipper.ExtractZipFile(archive, "", staging); !s) {
        DeleteSubDirectories(staging);
        return s;
    }
    auto unpacked = FileSystem::ListDirectories(staging);
    if (!unpacked || unpacked->empty()) {
        DeleteSubDirectories(staging);
        return Status::Error("the package holds no guide directory");
    }
    // The new guide is complete: now the area's old guide goes, and the new one takes its place.
    auto old = FileSystem::ListDirectories(target);
    if (old) {
        for (const auto& dir : *old) {
            if (dir.filename() == kStagingDirectory)
                continue;
            if (auto s = DeleteSubDirectories(dir.string()); !s)
                return s;
        }
    }
    for (const auto& dir : *unpacked) {
        std::error_code ec;
        fsys::rename(dir, fsys::path(target) / dir.filename(), ec);
        if (ec)
            return Status::Error("Cannot move the unpacked guide into place: " + ec.message());
    }
    return DeleteSubDirectories(staging);
}

Status GuideInstaller::DeleteSubDirectories(const std::string& directory) {
    return FileSystem::RemoveAll(directory);
}

}  // namespace vireon
