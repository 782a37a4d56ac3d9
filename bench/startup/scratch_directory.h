// A fresh directory for one benchmark run under the system's temporary directory (or a
// directory given), removed with everything in it when the object goes, so that a run leaves
// no hundreds of megabytes behind, also when it stops early with an error.
//
// One thread; not copyable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/runtime/result.h"

namespace vireon::bench {

class ScratchDirectory {
public:
    // Makes "<parent>/<prefix>XXXXXX"; an empty parent means the temporary directory.
    static Result<ScratchDirectory> Make(const std::string& prefix,
                                         const std::filesystem::path& parent = {});

    ScratchDirectory(ScratchDirectory&& other) noexcept : path_(std::move(other.path_)) {
        other.path_.clear();
    }
    ScratchDirectory& operator=(ScratchDirectory&&) = delete;
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory();

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Free bytes for an unprivileged user on the file system that holds path.
    static Result<std::uintmax_t> FreeBytes(const std::filesystem::path& path);

private:
    explicit ScratchDirectory(std::filesystem::path path) : path_(std::move(path)) {}

    std::filesystem::path path_;
};

// Removes a directory tree, ignoring a missing one; for emptying a run's output between runs.
void RemoveTree(const std::filesystem::path& path);

}  // namespace vireon::bench
