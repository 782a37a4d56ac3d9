// Zip packages of content trees, built on demand with libzip and kept on disk.
//
// A package is identified by its tree and its top directory name (a guide's zip carries the
// serial exactly as the client asked for it). Each tree is scanned (paths, sizes and
// modification times of its files) at most once per rescan interval; the scan's fingerprint
// decides whether the package on disk still matches the tree, and a package whose tree changed
// is built again on its next request. A package file is named after its key and fingerprint
// and is never rewritten in place: a client still reading an older package keeps its open
// file, and the new one appears under another name once it is complete.
//
// At most `maxPackages` packages stay on disk; the one used longest ago goes first.
//
// Thread-safe. Two requests for the same package while it is being built wait for the one
// build; different packages build side by side.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/archive/zip_writer.h"
#include "platform/runtime/result.h"

namespace vireon {

struct TreeScan {
    TreeListing listing;
    // SHA-256 over every file's name, size and modification time, in hex.
    std::string fingerprint;
    std::chrono::steady_clock::time_point scannedAt;
};

struct PackageFile {
    std::filesystem::path path;
    std::uintmax_t size = 0;
    // SHA-256 of the whole file, 64 lower-case hex digits.
    std::string sha256;
};

class PackageCache {
public:
    // directory is created when missing; package files left in it by an earlier run
    // ("pkg-*.zip") are removed, since nothing says which content they were built from.
    PackageCache(std::filesystem::path directory, std::chrono::milliseconds rescanInterval,
                 std::size_t maxPackages);

    Status Prepare();

    // The scan of a tree, at most rescanInterval old.
    Result<std::shared_ptr<const TreeScan>> Scan(const std::filesystem::path& tree);

    // The package of tree below top (empty top: entries at the archive's root), built first
    // when there is none yet or the tree changed.
    Result<PackageFile> Get(const std::filesystem::path& tree, const std::string& top);

    const std::filesystem::path& directory() const { return directory_; }

    // SHA-256 of a file in hex, read in blocks.
    static Result<std::string> FileSha256(const std::filesystem::path& file);

private:
    struct Entry {
        std::mutex buildMutex;
        // Guarded by buildMutex.
        std::string fingerprint;
        PackageFile file;
        bool built = false;
        // Guarded by the cache's mutex_.
        std::uint64_t lastUse = 0;
    };

    void ForgetScan(const std::filesystem::path& tree);
    void EvictBeyondLimit();

    std::filesystem::path directory_;
    std::chrono::milliseconds rescanInterval_;
    std::size_t maxPackages_;

    std::mutex mutex_;
    std::map<std::filesystem::path, std::shared_ptr<const TreeScan>> scans_;
    // Trees being scanned right now.
    std::set<std::filesystem::path> scanning_;
    std::map<std::string, std::shared_ptr<Entry>> entries_;
    std::uint64_t useCounter_ = 0;
};

}  // namespace vireon
