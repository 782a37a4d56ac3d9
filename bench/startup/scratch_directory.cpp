/*
 * Creates a uniquely named directory and ties its removal to the owning object's lifetime;
 * creation and free-space failures come back as Result errors, while removal failures are dropped.
 */
#include "scratch_directory.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace vireon::bench {

namespace fsys = std::filesystem;

Result<ScratchDirectory> ScratchDirectory::Make(const std::string& prefix,
                                                const fsys::path& parent) {
    std::error_code ec;
    fsys::path base = parent.empty() ? fsys::temp_directory_path(ec) : parent;
    if (ec)
        return Result<ScratchDirectory>::Error("no temporary directory: " + ec.message());
    std::string pattern = (base / (prefix + "XXXXXX")).string();
    // mkdtemp overwrites the six X's in place, so it needs a writable, null-terminated copy;
    // afterwards the buffer holds the real path.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        return Result<ScratchDirectory>::Error("cannot make a directory in " + base.string() +
                                               ": " + std::strerror(errno));
    return ScratchDirectory(fsys::path(name.data()));
}

ScratchDirectory::~ScratchDirectory() {
    // The move constructor empties its source's path, so a moved-from object deletes nothing.
    if (!path_.empty())
        RemoveTree(path_);
}

Result<std::uintmax_t> ScratchDirectory::FreeBytes(const fsys::path& path) {
    std::error_code ec;
    auto info = fsys::space(path, ec);
    if (ec)
        return Result<std::uintmax_t>::Error("cannot read the free space of " + path.string() +
                                             ": " + ec.message());
    return info.available;
}

void RemoveTree(const fsys::path& path) {
    // Passing an error_code keeps file system errors from throwing, which matters because the
    // destructor calls this.
    std::error_code ec;
    fsys::remove_all(path, ec);
}

}  // namespace vireon::bench
