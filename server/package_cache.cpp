/*
 * Serves a content tree as a zip file that is reused for as long as the tree's fingerprint stays
 * the same. Get takes the tree's last scan, finds the entry for tree and top name, and returns its
 * file or has Build write, hash, rename and open a new one. Scans are refreshed by one background
 * thread that Scan feeds through a queue. The single mutex_ guards the maps, queue and counters
 * but is not held during walking, zipping or hashing, while each entry's buildMutex admits one
 * build at a time. Prepare has to run before the first Get, because builds write into the
 * directory it creates.
 */
#include "server/package_cache.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace vireon {

namespace fs = std::filesystem;

namespace {

// Raises the format number when the way packages are built changes, so that old package files
// are never taken for new ones.
constexpr const char* kPackageFormat = "vireon-package-2";

// Incremental SHA-256. Hex finishes the context, so it is called once, after the last Add.
class Digest {
public:
    Digest() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
    ~Digest() { EVP_MD_CTX_free(ctx_); }
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void Add(const void* data, std::size_t size) { EVP_DigestUpdate(ctx_, data, size); }
    void Add(std::string_view text) {
        Add(text.data(), text.size());
        // A separator, so that ("ab", "c") and ("a", "bc") differ.
        Add("\0", 1);
    }
    std::string Hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx_, digest, &length);
        static const char* kHex = "0123456789abcdef";
        std::string out;
        for (unsigned int i = 0; i < length; ++i) {
            // High half first: the byte 0xAF gives "a" and then "f", so every byte takes two
            // digits.
            out += kHex[digest[i] >> 4];
            out += kHex[digest[i] & 0xF];
        }
        return out;
    }

private:
    EVP_MD_CTX* ctx_;
};

// The hash depends on the order of the listing, so two scans of an unchanged tree match only when
// they list it in the same order. The "d" and "f" tags keep a directory's name from being read as
// a field of a file.
std::string FingerprintOf(const TreeListing& listing) {
    Digest digest;
    digest.Add(kPackageFormat);
    for (const std::string& directory : listing.directories) {
        digest.Add("d");
        digest.Add(directory);
    }
    for (const TreeFile& file : listing.files) {
        digest.Add("f");
        digest.Add(file.name);
        digest.Add(std::to_string(file.size));
        digest.Add(std::to_string(file.modifiedNs));
        // Device and inode expose a file that was swapped for another with the same name, size and
        // time. The colon keeps device 1, inode 23 apart from device 12, inode 3.
        digest.Add(std::to_string(file.device) + ":" + std::to_string(file.inode));
    }
    return digest.Hex();
}

}  // namespace

OpenFile::~OpenFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

int OpenFile::Duplicate() const {
    // The duplicate shares its file position with the original, so answers sending the same
    // package at once must read at explicit offsets. It stays valid after this object closes its
    // own descriptor.
    return fd_ >= 0 ? ::fcntl(fd_, F_DUPFD_CLOEXEC, 0) : -1;
}

PackageCache::PackageCache(fs::path directory, std::chrono::milliseconds rescanInterval,
                           std::size_t maxPackages)
    : directory_(std::move(directory)),
      rescanInterval_(rescanInterval),
      maxPackages_(maxPackages == 0 ? 1 : maxPackages) {
    // Started in the body, when the mutex, queue and flags the thread uses are already
    // constructed.
    rescanThread_ = std::thread([this] { RescanLoop(); });
}

PackageCache::~PackageCache() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so the thread cannot miss it between testing its condition and
        // going to sleep. A scan in progress is finished before join returns; trees still queued
        // are dropped.
        stopping_ = true;
    }
    rescanWake_.notify_all();
    rescanThread_.join();
}

Status PackageCache::Prepare() {
    std::error_code ec;
    fs::create_directories(directory_, ec);
    if (ec) {
        return Status::Error("cannot create the package cache " + directory_.string() + ": " +
                             ec.message());
    }
    for (fs::directory_iterator it(directory_, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        // The prefix alone decides, whatever the extension, so nothing else with such a name
        // should be kept in this directory.
        if (name.rfind("pkg-", 0) == 0 || name.rfind("tmp-", 0) == 0) {
            // A separate error code, so one file that cannot be removed does not end the loop or
            // fail Prepare.
            std::error_code removeError;
            fs::remove(it->path(), removeError);
        }
    }
    if (ec) {
        return Status::Error("cannot list the package cache " + directory_.string() + ": " +
                             ec.message());
    }
    return Status::Ok();
}

Result<std::string> PackageCache::FileSha256(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return Result<std::string>::Error("cannot open " + file.string());
    }
    Digest digest;
    std::vector<char> buffer(1 << 20);
    while (true) {
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            ::close(fd);
            return Result<std::string>::Error("cannot read " + file.string());
        }
        if (got == 0) {
            break;
        }
        // The overload without a separator, so the result is the plain SHA-256 of the file's
        // bytes, independent of how read splits them into blocks.
        digest.Add(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    return digest.Hex();
}

Result<std::shared_ptr<const TreeScan>> PackageCache::ScanNow(const fs::path& tree) {
    // Taken before the walk, so a scan's age counts from its start and a long walk does not make
    // old findings look fresh.
    auto now = std::chrono::steady_clock::now();
    Result<TreeListing> listing = ZipWriter::ListTree(tree);
    if (!listing) {
        // A failed walk leaves scans_ untouched: the previous scan goes on being served, and since
        // its age keeps growing, a later Scan queues the tree again.
        return listing.status();
    }
    auto scan = std::make_shared<TreeScan>();
    scan->listing = std::move(listing).value();
    scan->scannedAt = now;
    scan->fingerprint = FingerprintOf(scan->listing);
    std::lock_guard lock(mutex_);
    std::shared_ptr<const TreeScan>& slot = scans_[tree];
    // A slower scan that started earlier must not replace a newer one.
    if (!slot || slot->scannedAt <= now) {
        slot = scan;
    }
    // The caller gets the scan it asked for even when the slot kept a newer one.
    return std::shared_ptr<const TreeScan>(scan);
}

Result<std::shared_ptr<const TreeScan>> PackageCache::Scan(const fs::path& tree) {
    {
        std::lock_guard lock(mutex_);
        auto it = scans_.find(tree);
        if (it != scans_.end()) {
            // The insert succeeds only for a tree not already pending, so many requests for a
            // stale tree queue it once. The stale scan is still what this call returns.
            if (std::chrono::steady_clock::now() - it->second->scannedAt >= rescanInterval_ &&
                rescanPending_.insert(tree).second) {
                rescanQueue_.push_back(tree);
                rescanWake_.notify_one();
            }
            return it->second;
        }
    }
    return ScanNow(tree);
}

void PackageCache::RescanLoop() {
    std::unique_lock lock(mutex_);
    while (true) {
        rescanWake_.wait(lock, [this] { return stopping_ || !rescanQueue_.empty(); });
        if (stopping_) {
            return;
        }
        fs::path tree = std::move(rescanQueue_.front());
        rescanQueue_.pop_front();
        // ScanNow locks mutex_ itself, so it must be free here; this also lets requests proceed
        // during the walk.
        lock.unlock();
        Result<std::shared_ptr<const TreeScan>> scan = ScanNow(tree);
        if (!scan) {
            spdlog::warn("cannot rescan {}: {}", tree.string(), scan.error());
        }
        lock.lock();
        // Erased after the scan rather than when dequeued, so the tree cannot be queued again
        // while it is being walked. This happens after a failure too, or the tree would never be
        // rescanned.
        rescanPending_.erase(tree);
    }
}

Result<PackageFile> PackageCache::Get(const fs::path& tree, const std::string& top) {
    Result<std::shared_ptr<const TreeScan>> scan = Scan(tree);
    if (!scan) {
        return scan.status();
    }
    std::string key = tree.string();
    // A path cannot contain a NUL, so tree "/a" with top "bc" and tree "/ab" with top "c" get
    // different keys.
    key += '\0';
    key += top;
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(mutex_);
        std::shared_ptr<Entry>& slot = entries_[key];
        if (!slot) {
            slot = std::make_shared<Entry>();
        }
        // A counter instead of a clock gives every use a distinct rank, so eviction has no ties.
        slot->lastUse = ++useCounter_;
        entry = slot;
        if (entry->file && entry->fingerprint == (*scan)->fingerprint) {
            return *entry->file;
        }
    }
    // mutex_ is released before buildMutex is waited for, and Build takes mutex_ while buildMutex
    // is held. Keep that order: waiting for a build under mutex_ would deadlock.
    std::unique_lock build(entry->buildMutex, std::try_to_lock);
    if (!build.owns_lock()) {
        {
            // Another request is building this package: the last complete build serves now.
            std::lock_guard lock(mutex_);
            if (entry->file) {
                return *entry->file;
            }
        }
        // With no earlier build to fall back on, the request has to wait for the running one.
        build.lock();
    }
    {
        std::lock_guard lock(mutex_);
        // Checked again because the build just waited for may have produced exactly this version;
        // without it, each waiting request would build the package once more.
        if (entry->file && entry->fingerprint == (*scan)->fingerprint) {
            return *entry->file;
        }
    }
    Result<PackageFile> built = Build(tree, top, *entry, *scan);
    build.unlock();
    std::lock_guard lock(mutex_);
    // The caller sees a build error only if this entry has no complete package yet.
    if (!built && entry->file) {
        spdlog::warn("{}; the last complete package of it is served", built.error());
        built = *entry->file;
    }
    // Clean-up happens only here, after a build attempt, so a retired file can stay on disk past
    // its time while requests are all answered from existing packages.
    EvictBeyondLimit();
    RemoveRetired();
    return built;
}

// Runs with entry.buildMutex held and mutex_ free. The first attempt uses the caller's scan; each
// later one scans anew, since the old listing no longer matches the tree.
Result<PackageFile> PackageCache::Build(const fs::path& tree, const std::string& top, Entry& entry,
                                        std::shared_ptr<const TreeScan> scan) {
    constexpr int kAttempts = 6;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) {
            Result<std::shared_ptr<const TreeScan>> fresh = ScanNow(tree);
            if (!fresh) {
                // A tree being replaced by renames is briefly missing; look again shortly.
                std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
                fresh = ScanNow(tree);
            }
            if (!fresh) {
                return fresh.status();
            }
            scan = *fresh;
        }
        fs::path temporary;
        {
            std::lock_guard lock(mutex_);
            // The counter separates parallel builds in this process and the process id separates
            // processes: the third build of process 4210 writes "tmp-4210-3.zip".
            temporary = directory_ / ("tmp-" + std::to_string(::getpid()) + "-" +
                                      std::to_string(++buildCounter_) + ".zip");
        }
        auto started = std::chrono::steady_clock::now();
        bool changed = false;
        Status written = ZipWriter::Write(scan->listing, top, temporary, &changed);
        std::error_code ec;
        if (!written) {
            fs::remove(temporary, ec);
            // Only a changed tree is worth another attempt; any other write failure is returned at
            // once.
            if (changed) {
                spdlog::info("{} changed while its package was built; building again",
                             tree.string());
                continue;
            }
            return Result<PackageFile>::Error("cannot build the package of " + tree.string() +
                                              ": " + written.error());
        }
        Result<std::string> sha = FileSha256(temporary);
        std::uintmax_t size = fs::file_size(temporary, ec);
        if (!sha || ec) {
            fs::remove(temporary, ec);
            return Result<PackageFile>::Error("cannot read the package just built: " +
                                              temporary.string());
        }
        fs::path path = directory_ / ("pkg-" + *sha + ".zip");
        int fd = -1;
        {
            // Renaming and opening under the lock keeps a retired file of the same content
            // from being unlinked in between.
            std::lock_guard lock(mutex_);
            fs::rename(temporary, path, ec);
            if (!ec) {
                fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                retired_.erase(path);
            }
        }
        if (ec || fd < 0) {
            fs::remove(temporary, ec);
            return Result<PackageFile>::Error("cannot move the package into place: " +
                                              path.string());
        }
        // From here the OpenFile owns the descriptor, and it is closed when the last copy of this
        // PackageFile is gone.
        PackageFile file{path, size, *sha, std::make_shared<OpenFile>(fd)};
        {
            std::lock_guard lock(mutex_);
            if (entry.file && entry.file->path != path) {
                Retire(entry.file->path);
            }
            entry.file = file;
            // Taken from the scan the archive was written from, which after a retry is newer than
            // the one Get passed in. File and fingerprint change under one lock, so Get cannot
            // pair one with the other's predecessor.
            entry.fingerprint = scan->fingerprint;
        }
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        spdlog::info("built package {} (top \"{}\"): {} files, {} bytes, {} ms", tree.string(), top,
                     scan->listing.files.size(), size, took.count());
        for (const std::string& skipped : scan->listing.skipped) {
            spdlog::warn("left out of {}: {}", tree.string(), skipped);
        }
        return file;
    }
    return Result<PackageFile>::Error("the tree " + tree.string() +
                                      " kept changing while its package was built");
}

void PackageCache::Retire(const fs::path& path) {
    // Two entries may hold the same bytes (two trees alike); the file stays while one does.
    for (const auto& [key, entry] : entries_) {
        if (entry->file && entry->file->path == path) {
            return;
        }
    }
    retired_[path] = std::chrono::steady_clock::now();
}

void PackageCache::EvictBeyondLimit() {
    // Drops the entry with the smallest lastUse until the limit holds: with a limit of 2 and uses
    // 5, 9 and 7, the entry with 5 goes.
    while (entries_.size() > maxPackages_) {
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (oldest == entries_.end() || it->second->lastUse < oldest->second->lastUse) {
                oldest = it;
            }
        }
        std::shared_ptr<Entry> entry = oldest->second;
        // Erased before Retire, which leaves a file alone while an entry in the map still holds
        // it. The local pointer keeps the entry alive, as does a request still working with it.
        entries_.erase(oldest);
        if (entry->file) {
            Retire(entry->file->path);
        }
    }
}

void PackageCache::RemoveRetired() {
    auto now = std::chrono::steady_clock::now();
    for (auto it = retired_.begin(); it != retired_.end();) {
        if (now - it->second >= kRetiredLife) {
            std::error_code ec;
            // Descriptors already open go on reading the unlinked file. A failed removal is
            // ignored and the path forgotten.
            fs::remove(it->first, ec);
            it = retired_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace vireon
