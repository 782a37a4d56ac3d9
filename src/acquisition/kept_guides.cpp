/*
 * Keeps no state in memory: each call reads or changes the mark files on disk, so two calls can
 * answer differently when a guide or mark changed in between. The query and the setter check the
 * serial before they build a path from it, and the listing passes what it finds through the same
 * query.
 */
#include "acquisition/kept_guides.h"

#include <filesystem>
#include <system_error>

#include "platform/storage/file_system.h"

namespace vireon {

namespace fsys = std::filesystem;

namespace {

// The rule on the leading dot also keeps the marks' own directory from being taken for a serial.
bool IsGuideName(const std::string& serial) {
    return FileSystem::IsSafePathSegment(serial) && serial.front() != '.';
}

fsys::path MarkOf(const std::string& area, const std::string& serial) {
    return fsys::path(area) / kKeptGuidesDirectory / serial;
}

}  // namespace

bool IsGuideKept(const std::string& area, const std::string& serial) {
    return IsGuideName(serial) && FileSystem::Exists(MarkOf(area, serial));
}

Status SetGuideKept(const std::string& area, const std::string& serial, bool kept) {
    if (!IsGuideName(serial))
        return Status::Error("not a guide's name: " + serial);
    fsys::path mark = MarkOf(area, serial);
    if (!kept) {
        std::error_code ec;
        // Removing a file that is not there sets no error code, so unmarking twice succeeds.
        fsys::remove(mark, ec);
        if (ec)
            return Status::Error("Cannot unmark the kept guide " + serial + ": " + ec.message());
        return Status::Ok();
    }
    if (!FileSystem::IsDirectory(fsys::path(area) / serial))
        return Status::Error("no guide " + serial + " in " + area);
    // Whatever is there already marks it; nothing is written through it.
    if (FileSystem::Exists(mark))
        return Status::Ok();
    if (auto s = FileSystem::CreateDirectories(mark.parent_path()); !s)
        return s;
    return FileSystem::WriteText(mark, "");
}

std::set<std::string> KeptGuideSerials(const std::string& area) {
    std::set<std::string> kept;
    auto marks = FileSystem::ListFiles(fsys::path(area) / kKeptGuidesDirectory);
    if (!marks)
        return kept;
    for (const fsys::path& mark : *marks) {
        std::string serial = mark.filename().string();
        // A mark whose guide directory is gone is left out here, although IsGuideKept still
        // answers true for it.
        if (IsGuideKept(area, serial) && FileSystem::IsDirectory(fsys::path(area) / serial))
            kept.insert(serial);
    }
    return kept;
}

}  // namespace vireon
