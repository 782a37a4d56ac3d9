// Zip packages of content trees, built with libzip and kept on disk as immutable files.
//
// A package is identified by its tree and its top directory name. The caller passes the
// name's one canonical spelling, so every spelling of a serial or package name a client may
// send shares one package.
//
// Trees are scanned (paths, sizes, modification times and file identities) and the scan's
// fingerprint says whether a built package still matches its tree. A scan older than the
// rescan interval is refreshed on the cache's own thread while requests go on with the last
// one, so no request waits for a large tree to be walked; only a tree never scanned before is
// scanned in the request.
//
// A package always holds one version of its tree: every file must still be the one scanned
// when it is read into the archive, and a build that finds a file changed is thrown away and
// done again from a fresh scan. A complete build is renamed into place as "pkg-<sha256>.zip",
// named by its content, and never written again. Requests get the file open, so a package
// removed from the cache (a newer build, or eviction beyond `maxPackages`) stays readable to a
// download already under way; the file itself is unlinked only some time after its last use,
// so a front server handed its name (X-Accel-Redirect) still finds it.
//
// While a package is being rebuilt for a changed tree, other requests for it get the last
// complete build at once.
//
// Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/archive/zip_writer.h"
#include "platform/runtime/result.h"

namespace vireon {

struct TreeScan {
    TreeListing listing;
    // SHA-256 over every file's name, size, modification time and identity, in hex.
    std::string fingerprint;
    std::chrono::steady_clock::time_point scannedAt;
};

// A file kept open for as long as some answer may still send it.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // A new descriptor of the same open file, owned by the caller; -1 on failure.
    int Duplicate() const;

private:
    int fd_;
};

struct PackageFile {
    std::filesystem::path path;
    std::uintmax_t size = 0;
    // SHA-256 of the whole file, 64 lower-case hex digits.
    std::string sha256;
    std::shared_ptr<const OpenFile> opened;
};

class PackageCache {
public:
    // directory is created when missing; package files left in it by an earlier run
    // ("pkg-*.zip", "tmp-*.zip") are removed, since nothing says which content they were built
    // from.
    PackageCache(std::filesystem::path directory, std::chrono::milliseconds rescanInterval,
                 std::size_t maxPackages);
    ~PackageCache();

    Status Prepare();

    // The last scan of a tree: refreshed in the background when older than the rescan interval,
    // made here only when the tree was never scanned.
    Result<std::shared_ptr<const TreeScan>> Scan(const std::filesystem::path& tree);

    // The package of tree below top (empty top: entries at the archive's root), built first
    // when there is none yet or the tree changed.
    Result<PackageFile> Get(const std::filesystem::path& tree, const std::string& top);

    const std::filesystem::path& directory() const { return directory_; }

    // How long a package file stays on disk after it was last handed out and then replaced or
    // evicted.
    static constexpr std::chrono::seconds kRetiredLife{120};

    // SHA-256 of a file in hex, read in blocks.
    static Result<std::string> FileSha256(const std::filesystem::path& file);

private:
    struct Entry {
        std::mutex buildMutex;
        // Guarded by the cache's mutex_.
        std::string fingerprint;
        std::optional<PackageFile> file;
        std::uint64_t lastUse = 0;
    };

    Result<std::shared_ptr<const TreeScan>> ScanNow(const std::filesystem::path& tree);
    Result<PackageFile> Build(const std::filesystem::path& tree, const std::string& top,
                              Entry& entry, std::shared_ptr<const TreeScan> scan);
    void RescanLoop();
    // Both with mutex_ held.
    void Retire(const std::filesystem::path& path);
    void EvictBeyondLimit();
    void RemoveRetired();

    std::filesystem::path directory_;
    std::chrono::milliseconds rescanInterval_;
    std::size_t maxPackages_;

    std::mutex mutex_;
    std::map<std::filesystem::path, std::shared_ptr<const TreeScan>> scans_;
    std::map<std::string, std::shared_ptr<Entry>> entries_;
    std::uint64_t useCounter_ = 0;
    std::uint64_t buildCounter_ = 0;
    // Package files no entry holds any more, with the time they were let go.
    std::map<std::filesystem::path, std::chrono::steady_clock::time_point> retired_;

    // Trees waiting for a background rescan, and the thread that does them.
    std::deque<std::filesystem::path> rescanQueue_;
    std::set<std::filesystem::path> rescanPending_;
    std::condition_variable rescanWake_;
    bool stopping_ = false;
    std::thread rescanThread_;
};

}  // namespace vireon
