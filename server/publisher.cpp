/*
 * Turns a directory of guide content into objects named by their SHA-256, plus one state file that
 * names the objects of the current version. Publish takes the repository lock, reads the content
 * and the last state, and runs PublishTree and PublishSingle through ParallelFor on one shared
 * Run, which stores files by way of StoreFile, ReadListed and Adopt. HashPackage then works out
 * the size and digest of new packages from the stored objects, without writing the packages
 * themselves. The state file is replaced last, so until that rename readers still find the former
 * state. Between calls the Publisher keeps its file cache, the known deflated forms and the times
 * at which trees went missing.
 */
#include "server/publisher.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/model/guide_manifest.h"
#include "platform/archive/zip_writer.h"
#include "platform/net/sha256.h"
#include "platform/runtime/parallel.h"
#include "platform/storage/file_system.h"
#include "platform/text/text_helpers.h"
#include "server/content_reader.h"

namespace vireon {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Takes errno as it stands at the call, so it has to run before anything else that may set errno.
std::string Errno(const std::string& what, const fs::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// Owns one descriptor and closes it at the end of the scope; -1 means none. Code that closes the
// descriptor by hand sets fd to -1 afterwards, or the destructor would close the same number
// again, which another thread may have been given by then.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int value) : fd(value) {}
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// write() may take fewer bytes than asked, so the rest is offered again: with 10 bytes and a first
// write of 4, data moves on by 4 and 6 remain. A signal that interrupts the call leads to another
// try, and size 0 succeeds without a call.
Status WriteAll(int fd, const char* data, std::size_t size, const fs::path& path) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return Status::Error(Errno("cannot write", path));
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return Status::Ok();
}

// Seconds and nanoseconds joined in one number, so that two writes within the same second still
// differ: 5 s and 7 ns give 5000000007.
std::int64_t ModifiedNs(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// Decides whether a path still leads to the file that was listed, without reading it. A file
// replaced by rename shows in the inode, one written in place in the size or the modification
// time.
bool SameIdentity(const struct stat& info, const TreeFile& file) {
    return S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_dev) == file.device &&
           static_cast<std::uint64_t>(info.st_ino) == file.inode &&
           static_cast<std::uintmax_t>(info.st_size) == file.size &&
           ModifiedNs(info) == file.modifiedNs;
}

// Wall-clock time, because the value is stored in the state and read outside this process; the
// grace period in Publish uses the steady clock instead.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string Sha256Of(std::string_view bytes) {
    Sha256 sha;
    sha.Update(bytes.data(), bytes.size());
    return sha.FinishHex();
}

// What a tree became in the repository.
struct TreeOutcome {
    PublishedTree tree;
    // Kept in memory after its JSON is stored, because HashPackage works from this copy once all
    // trees are done.
    PackageIndex index;
    // One line for each name that did not go into the tree; Publish adds them to the problems of
    // the result, and a strict publish then fails.
    std::vector<std::string> leftOut;
};

}  // namespace

// The state of one Publish call, shared by its threads.
struct Publisher::Run {
    Publisher& owner;
    // Counts calls of StoreFile, so a file is counted again when its tree changed and is tried
    // anew.
    std::atomic<std::size_t> files{0};
    // Files whose cache row did not serve, so that their bytes had to be read. The second pass
    // that copies a file is not counted.
    std::atomic<std::size_t> filesRead{0};
    std::atomic<std::size_t> objectsWritten{0};
    std::atomic<std::uint64_t> bytesWritten{0};
    std::atomic<std::uint64_t> tempCounter{0};
    // Besides the two members below, this guards the owner's cache_ and packedOf_ while the
    // threads of ParallelFor run. It is held for lookups and updates only, not while a file is
    // read, hashed or deflated.
    std::mutex mutex;
    // Guarded by mutex.
    std::set<std::string> usedCacheEntries;
    // Final paths of the objects this run added; a durable publish hands them to SyncWritten
    // before it replaces the state file.
    std::vector<fs::path> written;

    explicit Run(Publisher& publisher) : owner(publisher) {}

    const Repository& repo() const { return owner.repo_; }

    // Gives names such as 4242-0.tmp and 4242-1.tmp. The atomic counter keeps the threads of a run
    // apart. It starts at 0 for each run, which works because Publish holds the lock and empties
    // the directory first.
    fs::path NewTemp() {
        return repo().TempDir() /
               (std::to_string(::getpid()) + "-" + std::to_string(tempCounter++) + ".tmp");
    }

    // Looks only for a regular file under the digest's path and does not hash it again. That rests
    // on Adopt, which moves a file there only after it was written in full.
    bool HasObject(const std::string& digest) const {
        struct stat info {};
        return ::stat(repo().ObjectPath(digest).c_str(), &info) == 0 && S_ISREG(info.st_mode);
    }

    // Moves a complete temporary file into objects/ under its digest, unless an object of that
    // digest is there already.
    Status Adopt(const fs::path& temp, const std::string& digest, std::uint64_t size) {
        // Takes over the temporary file: on each way out it has been renamed or its removal has
        // been tried, so callers do not clean up after a failed Adopt.
        fs::path target = repo().ObjectPath(digest);
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec) {
            fs::remove(temp, ec);
            return Status::Error("cannot create " + target.parent_path().string() + ": " +
                                 ec.message());
        }
        // Two threads may bring the same bytes at once. The later one either finds the object here
        // and drops its copy, or renames over a file with the same content.
        if (HasObject(digest)) {
            fs::remove(temp, ec);
            return Status::Ok();
        }
        // rename() works only within one file system, so the temporary directory must be on the
        // same one as the objects. In return, an object appears under its digest complete or not
        // at all.
        if (::rename(temp.c_str(), target.c_str()) != 0) {
            // The message is built before the removal, because fs::remove may change errno.
            Status failed = Status::Error(Errno("cannot move an object into", target));
            fs::remove(temp, ec);
            return failed;
        }
        ++objectsWritten;
        bytesWritten += size;
        std::lock_guard lock(mutex);
        written.push_back(target);
        return Status::Ok();
    }

    // Stores bytes held in memory (a manifest, an index) as an object; returns its digest.
    Result<std::string> StoreBytes(std::string_view bytes) {
        // The digest is known before anything is written, so bytes that are already stored cost no
        // write. A manifest or index that did not change between two publishes ends here.
        std::string digest = Sha256Of(bytes);
        if (HasObject(digest)) {
            return digest;
        }
        fs::path temp = NewTemp();
        Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (out.fd < 0) {
            return Result<std::string>::Error(Errno("cannot create", temp));
        }
        Status written = WriteAll(out.fd, bytes.data(), bytes.size(), temp);
        if (written && ::close(out.fd) != 0) {
            written = Status::Error(Errno("cannot write", temp));
        }
        out.fd = -1;
        if (!written) {
            std::error_code ec;
            fs::remove(temp, ec);
            return written;
        }
        if (Status adopted = Adopt(temp, digest, bytes.size()); !adopted) {
            return adopted;
        }
        return digest;
    }

    // Reads a listed file, giving its SHA-256 and CRC-32; with `copy`, also into a temporary
    // file. `changed` is set when the file is no longer the one listed.
    Status ReadListed(const TreeFile& file, const fs::path* copy, std::string& sha256,
                      std::uint32_t& crc, bool& changed) {
        // O_NOFOLLOW makes the open fail if a symbolic link has taken the file's place. A file
        // that cannot be opened counts as changed, not as an error: it may have been removed since
        // the listing, and the caller then lists again.
        Fd in(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        struct stat info {};
        if (in.fd < 0 || ::fstat(in.fd, &info) != 0 || !SameIdentity(info, file)) {
            changed = true;
            return Status::Ok();
        }
        Fd out;
        if (copy != nullptr) {
            out.fd = ::open(copy->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out.fd < 0) {
                return Status::Error(Errno("cannot create", *copy));
            }
        }
        Sha256 sha;
        // crc32 with a null buffer returns the proper start value; the loop then feeds it the same
        // blocks as the SHA-256, so one pass over the file gives both sums.
        uLong sum = crc32(0L, Z_NULL, 0);
        std::vector<char> buffer(1 << 20);
        std::uint64_t total = 0;
        while (true) {
            ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return Status::Error(Errno("cannot read", file.path));
            }
            if (got == 0) {
                break;
            }
            sha.Update(buffer.data(), static_cast<std::size_t>(got));
            sum = crc32(sum, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(got));
            total += static_cast<std::uint64_t>(got);
            if (copy != nullptr) {
                if (Status written =
                        WriteAll(out.fd, buffer.data(), static_cast<std::size_t>(got), *copy);
                    !written) {
                    return written;
                }
            }
        }
        // Some file systems report a failed write only at close, so the copy counts as written
        // only when close succeeds too.
        if (copy != nullptr && ::close(out.fd) != 0) {
            out.fd = -1;
            return Status::Error(Errno("cannot write", *copy));
        }
        // Closed just above, or not opened at all when there is no copy; either way the destructor
        // must leave it alone.
        out.fd = -1;
        // The second look at the same descriptor catches a write that happened during the read.
        // The byte count must match as well, since the digest would otherwise belong to other
        // content than the size in the listing. The outputs are set only after this check.
        if (::fstat(in.fd, &info) != 0 || !SameIdentity(info, file) || total != file.size) {
            changed = true;
            return Status::Ok();
        }
        sha256 = sha.FinishHex();
        crc = static_cast<std::uint32_t>(sum);
        return Status::Ok();
    }

    // The digests of a listed file, with its object (and, with `packed`, its deflated form)
    // present in the repository afterwards.
    Status StoreFile(const TreeFile& file, bool packed, CachedFile& out, bool& changed) {
        // On success either `changed` is set and `out` must not be used, or the objects are
        // present and the row is in the cache. Callers have to test both the status and `changed`.
        ++files;
        std::string key = file.path.string();
        {
            std::lock_guard lock(mutex);
            auto found = owner.cache_.find(key);
            // A row counts only if device, inode, size and time all match. For such a file no byte
            // is read, as long as its objects are still there.
            if (found != owner.cache_.end() && found->second.device == file.device &&
                found->second.inode == file.inode && found->second.size == file.size &&
                found->second.modifiedNs == file.modifiedNs) {
                out = found->second;
            }
        }
        // A matching row is not enough: if the object has gone from the repository, the file is
        // read and stored again. The row starts afresh here, so its deflated form is looked up
        // again by digest below.
        if (out.sha256.empty() || !HasObject(out.sha256)) {
            out = CachedFile{file.device, file.inode, file.size, file.modifiedNs, "", 0, "", 0};
            ++filesRead;
            if (Status read = ReadListed(file, nullptr, out.sha256, out.crc32, changed);
                !read || changed) {
                return read;
            }
            // The first pass only hashes, so a file that was merely touched or moved costs one
            // read and no write. A file with new content is read twice, the second time into a
            // temporary file.
            if (!HasObject(out.sha256)) {
                fs::path temp = NewTemp();
                std::string copied;
                std::uint32_t copiedCrc = 0;
                Status read = ReadListed(file, &temp, copied, copiedCrc, changed);
                // The two passes must agree. If the bytes differ although size and time look the
                // same, the copy does not belong to the digest it would be stored under, and the
                // tree has to be listed again.
                if (read && !changed && copied != out.sha256) {
                    changed = true;
                }
                if (!read || changed) {
                    std::error_code ec;
                    fs::remove(temp, ec);
                    return read;
                }
                if (Status adopted = Adopt(temp, out.sha256, file.size); !adopted) {
                    return adopted;
                }
            }
        }
        if (packed && out.packed.empty()) {
            // The same bytes elsewhere (or before a touch) were deflated already.
            std::lock_guard lock(mutex);
            auto known = owner.packedOf_.find(out.sha256);
            if (known != owner.packedOf_.end()) {
                out.packed = known->second.first;
                out.packedSize = known->second.second;
            }
        }
        // Also true when the digest is known but its object is gone; the form is then made again
        // from the object of the plain bytes.
        if (packed && (out.packed.empty() || !HasObject(out.packed))) {
            // Deflated from the object, which cannot change under us any more.
            Fd in(::open(repo().ObjectPath(out.sha256).c_str(), O_RDONLY | O_CLOEXEC));
            fs::path temp = NewTemp();
            Fd tempOut(::open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
            if (in.fd < 0 || tempOut.fd < 0) {
                std::error_code ec;
                fs::remove(temp, ec);
                return Status::Error(Errno("cannot deflate into", temp));
            }
            Result<ZipData::Deflated> deflated = ZipData::Deflate(in.fd, file.size, tempOut.fd);
            if (!deflated || ::fsync(tempOut.fd) != 0) {
                std::error_code ec;
                fs::remove(temp, ec);
                return Status::Error(
                    "cannot deflate " + file.path.string() + ": " +
                    (deflated ? std::string(std::strerror(errno)) : deflated.error()));
            }
            // The deflated form is an object of its own, named by the digest of the deflated bytes
            // and not of the file's. The hash is taken from the temporary file over the length
            // that Deflate reported.
            Sha256 sha;
            if (Status hashed = sha.UpdateFromFile(temp, deflated->dataSize); !hashed) {
                std::error_code ec;
                fs::remove(temp, ec);
                return hashed;
            }
            out.packed = sha.FinishHex();
            out.packedSize = deflated->dataSize;
            if (Status adopted = Adopt(temp, out.packed, out.packedSize); !adopted) {
                return adopted;
            }
        }
        std::lock_guard lock(mutex);
        owner.cache_[key] = out;
        // Keyed by content and not by path, so a renamed file or a second copy in another tree
        // finds the deflated form without deflating again.
        if (!out.packed.empty()) {
            owner.packedOf_[out.sha256] = {out.packed, out.packedSize};
        }
        // Publish drops cache rows that were not marked here. A tree that was kept from the
        // previous state is not visited, so its files are read again when the tree is back.
        usedCacheEntries.insert(key);
        return Status::Ok();
    }

    // Publishes one tree: its files, manifest and package index.
    Result<TreeOutcome> PublishTree(const fs::path& tree) {
        constexpr int kAttempts = 6;
        // Every attempt starts from a new listing and a new outcome. Objects stored by an earlier
        // attempt stay, and files that did not change are then found in the cache. The waits grow
        // by 20 ms: 20, 40, 60, 80 and 100, or 300 ms in all before the tree is given up.
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (attempt > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
            }
            Result<TreeListing> listing = ZipWriter::ListTree(tree);
            if (!listing) {
                return listing.status();
            }
            TreeOutcome outcome;
            outcome.leftOut = listing->skipped;
            // Names a device must not write (not UTF-8, say) stay out of the tree's manifest.
            auto unfit = [&](const std::string& name) {
                std::string why = GuideManifest::WhyBadPath(name);
                if (!why.empty()) {
                    outcome.leftOut.push_back(name + ": " + why);
                }
                return !why.empty();
            };
            std::erase_if(listing->directories, unfit);
            std::erase_if(listing->files, [&](const TreeFile& file) { return unfit(file.name); });

            GuideManifest manifest;
            manifest.directories = listing->directories;
            // Entries and index.data run in parallel: entry n of the package takes its bytes from
            // the object data[n], as the reader in HashPackage expects. Anything pushed to one
            // needs a push to the other.
            auto entries = std::make_shared<std::vector<ZipEntrySpec>>();
            for (const std::string& directory : listing->directories) {
                ZipEntrySpec spec;
                spec.name = directory;
                spec.directory = true;
                entries->push_back(std::move(spec));
                // A directory has no bytes, but an empty digest is added all the same, or the
                // files that follow would be matched with the wrong objects.
                outcome.index.data.emplace_back();
            }
            bool changed = false;
            for (const TreeFile& file : listing->files) {
                bool deflated = !ZipWriter::IsStoredKind(file.name);
                CachedFile digests;
                if (Status stored = StoreFile(file, deflated, digests, changed); !stored) {
                    return stored;
                }
                // StoreFile reports a changed file with an Ok status, so this needs its own test.
                // One changed file gives up the whole attempt, because the listing no longer
                // describes the tree.
                if (changed) {
                    break;
                }
                // The manifest names the digest of the plain bytes, whether the package holds the
                // file deflated or not.
                manifest.files.push_back({file.name, file.size, digests.sha256});
                ZipEntrySpec spec;
                spec.name = file.name;
                spec.size = file.size;
                spec.crc32 = digests.crc32;
                spec.method = deflated ? ZipEntrySpec::kDeflated : ZipEntrySpec::kStored;
                // For a file of 1000 bytes that deflates to 300, size is 1000, dataSize is 300 and
                // the index names the deflated object. A stored kind has 1000 in both and names
                // the plain object.
                spec.dataSize = deflated ? digests.packedSize : file.size;
                entries->push_back(std::move(spec));
                outcome.index.data.push_back(deflated ? digests.packed : digests.sha256);
            }
            if (changed) {
                continue;
            }
            manifest.Normalize();
            outcome.index.entries = entries;
            Result<std::string> manifestDigest = StoreBytes(manifest.ToJson());
            if (!manifestDigest) {
                return manifestDigest.status();
            }
            Result<std::string> indexDigest = StoreBytes(outcome.index.ToJson());
            if (!indexDigest) {
                return indexDigest.status();
            }
            // Set only after both objects are stored, so the tree's digests lead to objects that
            // exist.
            outcome.tree = {*manifestDigest, *indexDigest, manifest.TotalBytes()};
            return outcome;
        }
        // Publish searches the error text for "kept changing" to tell this case from a failed read
        // or write. With other words here, a lenient publish would fail instead of keeping the
        // previous version.
        return Result<TreeOutcome>::Error("the tree " + tree.string() +
                                          " kept changing while it was published");
    }

    // A single file of the content (a layouts.json, a cabin asset) as an object.
    Result<PublishedAsset> PublishSingle(const fs::path& path) {
        for (int attempt = 0; attempt < 6; ++attempt) {
            struct stat info {};
            // lstat looks at the link itself, so a symbolic link is refused here as not being a
            // regular file.
            if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
                return Result<PublishedAsset>::Error(Errno("cannot read", path));
            }
            TreeFile file;
            file.path = path;
            file.name = path.filename().string();
            file.size = static_cast<std::uintmax_t>(info.st_size);
            file.modifiedNs = ModifiedNs(info);
            file.device = static_cast<std::uint64_t>(info.st_dev);
            file.inode = static_cast<std::uint64_t>(info.st_ino);
            CachedFile digests;
            bool changed = false;
            // Without a deflated form: the asset is published by the digest of its plain bytes.
            // The identity is taken anew on each attempt, which lets StoreFile notice a change
            // after the lstat.
            if (Status stored = StoreFile(file, false, digests, changed); !stored) {
                return stored;
            }
            if (!changed) {
                return PublishedAsset{digests.sha256, file.size};
            }
        }
        return Result<PublishedAsset>::Error(path.string() +
                                             " kept changing while it was published");
    }

    // The size and SHA-256 of a tree's package below top.
    Result<PackageRef> HashPackage(const PackageIndex& index, const std::string& top) {
        // The assembly presents the package as one run of bytes, made from the entries and the
        // objects. Reading it through gives the digest without a package on the disk.
        ZipAssembly assembly(index.entries, top);
        std::size_t openEntry = static_cast<std::size_t>(-1);
        Fd open;
        auto reader = [&](std::size_t entry, std::uint64_t offset, char* out,
                          std::size_t length) -> ssize_t {
            // Keeps the last object open, since a large entry is read in many blocks. The start
            // value of openEntry matches no real entry, so the first call opens its object. If an
            // open fails, fd is -1 and the reader returns -1 for that entry.
            if (entry != openEntry) {
                if (open.fd >= 0) {
                    ::close(open.fd);
                }
                open.fd =
                    ::open(repo().ObjectPath(index.data[entry]).c_str(), O_RDONLY | O_CLOEXEC);
                openEntry = entry;
            }
            return open.fd < 0 ? -1 : ::pread(open.fd, out, length, static_cast<off_t>(offset));
        };
        Sha256 sha;
        std::vector<char> buffer(1 << 20);
        for (std::uint64_t at = 0; at < assembly.size();) {
            ssize_t got = assembly.Read(at, buffer.data(), buffer.size(), reader);
            // The loop runs only while bytes are left, so a read of 0 is a failure here too and
            // not the end of the package.
            if (got <= 0) {
                return Result<PackageRef>::Error("cannot read the objects of a package");
            }
            sha.Update(buffer.data(), static_cast<std::size_t>(got));
            at += static_cast<std::uint64_t>(got);
        }
        return PackageRef{assembly.size(), sha.FinishHex()};
    }
};

Publisher::Publisher(fs::path contentDir, fs::path repoDir, PublishOptions options)
    : contentDir_(std::move(contentDir)), repo_(std::move(repoDir)), options_(options) {}

Publisher::~Publisher() = default;

void Publisher::LoadCache() {
    // Loaded once per Publisher; later publishes go on with the rows in memory. Without
    // persistCache nothing is read from the disk, but the cache still serves between publishes of
    // this object.
    if (cacheLoaded_ || !options_.persistCache) {
        return;
    }
    cacheLoaded_ = true;
    Result<std::optional<std::string>> text = FileSystem::ReadTextIfPresent(repo_.CacheFile());
    if (!text || !*text) {
        return;
    }
    // A damaged note is no loss: every file is read again.
    try {
        json document = json::parse(**text);
        for (const auto& [path, entry] : document.at("files").items()) {
            CachedFile file;
            // The columns are read by position and must stay in the order in which SaveCache
            // writes them.
            file.device = entry.at(0).get<std::uint64_t>();
            file.inode = entry.at(1).get<std::uint64_t>();
            file.size = entry.at(2).get<std::uint64_t>();
            file.modifiedNs = entry.at(3).get<std::int64_t>();
            file.sha256 = entry.at(4).get<std::string>();
            file.crc32 = entry.at(5).get<std::uint32_t>();
            file.packed = entry.at(6).get<std::string>();
            file.packedSize = entry.at(7).get<std::uint64_t>();
            // The digests become paths in the repository, so a row whose digests do not have the
            // right form is passed over. The packed digest may be empty, for a file that was
            // stored plain only.
            if (GuideManifest::IsDigest(file.sha256) &&
                (file.packed.empty() || GuideManifest::IsDigest(file.packed))) {
                cache_[path] = file;
                if (!file.packed.empty()) {
                    packedOf_[file.sha256] = {file.packed, file.packedSize};
                }
            }
        }
        savedCache_ = **text;
    } catch (const std::exception& e) {
        spdlog::warn("{}: unreadable, every file is read again ({})", repo_.CacheFile().string(),
                     e.what());
        cache_.clear();
    }
}

Status Publisher::SaveCache() const {
    if (!options_.persistCache) {
        return Status::Ok();
    }
    json files = json::object();
    for (const auto& [path, file] : cache_) {
        files[path] = json::array({file.device, file.inode, file.size, file.modifiedNs, file.sha256,
                                   file.crc32, file.packed, file.packedSize});
    }
    std::string text = json{{"files", files}}.dump();
    if (text == savedCache_) {
        return Status::Ok();
    }
    // The temporary file lies next to the cache file, so the rename stays within one directory and
    // replaces the old note in one step. The fixed name has no rival, since Publish saves under
    // the repository lock.
    fs::path temp = repo_.CacheFile();
    temp += ".tmp";
    Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.fd < 0) {
        return Status::Error(Errno("cannot create", temp));
    }
    Status written = WriteAll(out.fd, text.data(), text.size(), temp);
    if (written && ::close(out.fd) != 0) {
        written = Status::Error(Errno("cannot write", temp));
    }
    out.fd = -1;
    std::error_code ec;
    if (written && ::rename(temp.c_str(), repo_.CacheFile().c_str()) != 0) {
        written = Status::Error(Errno("cannot replace", repo_.CacheFile()));
    }
    if (!written) {
        fs::remove(temp, ec);
    }
    return written;
}

namespace {

// Writes a file under its final name with one rename, synced first.
Status WriteFileAtomically(const fs::path& target, const fs::path& temp, std::string_view text,
                           bool durable) {
    Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.fd < 0) {
        return Status::Error(Errno("cannot create", temp));
    }
    Status written = WriteAll(out.fd, text.data(), text.size(), temp);
    // The data must reach the disk before the rename does. Otherwise a power loss could leave the
    // final name pointing at an empty or partial file.
    if (written && durable && ::fsync(out.fd) != 0) {
        written = Status::Error(Errno("cannot sync", temp));
    }
    if (written && ::close(out.fd) != 0) {
        written = Status::Error(Errno("cannot write", temp));
    }
    out.fd = -1;
    if (written && ::rename(temp.c_str(), target.c_str()) != 0) {
        written = Status::Error(Errno("cannot replace", target));
    }
    if (!written) {
        std::error_code ec;
        fs::remove(temp, ec);
        return written;
    }
    // The rename is a change to the directory, which needs an fsync of its own to outlast a power
    // loss.
    Fd directory(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (durable && directory.fd >= 0) {
        ::fsync(directory.fd);
    }
    return Status::Ok();
}

// Up to 256 files are synced one by one; from 257 on a single syncfs flushes the whole file system
// that holds root, which also covers the directories.
Status SyncWritten(const std::vector<fs::path>& written, const fs::path& root) {
    constexpr std::size_t kOneByOne = 256;
    if (written.size() > kOneByOne) {
        Fd directory(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (directory.fd < 0 || ::syncfs(directory.fd) != 0) {
            return Status::Error(Errno("cannot sync", root));
        }
        return Status::Ok();
    }
    std::set<fs::path> directories;
    for (const fs::path& path : written) {
        // A descriptor opened anew will do, since fsync flushes the file's data no matter which
        // descriptor wrote it.
        Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (file.fd < 0 || ::fsync(file.fd) != 0) {
            return Status::Error(Errno("cannot sync", path));
        }
        directories.insert(path.parent_path());
        // Adopt may have just created the object's directory, and that new name is an entry in the
        // directory above, so both levels are synced.
        directories.insert(path.parent_path().parent_path());
    }
    for (const fs::path& path : directories) {
        Fd directory(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (directory.fd >= 0) {
            ::fsync(directory.fd);
        }
    }
    return Status::Ok();
}

// Where one tree of the content goes in the state.
struct TreeJob {
    std::string label;
    fs::path path;
    // The previous version, kept when this one cannot be published (lenient publishes).
    const PublishedTree* previous = nullptr;
    Result<TreeOutcome> outcome = Result<TreeOutcome>::Error("not published");
};

}  // namespace

Result<PublishResult> Publisher::Publish() {
    using R = Result<PublishResult>;
    // An error return leaves the state file as it was. Objects stored until then stay in the
    // repository, and a later publish finds them by their digests.
    std::error_code ec;
    for (const fs::path& directory :
         {repo_.root(), repo_.ObjectsDir(), repo_.StatesDir(), repo_.TempDir()}) {
        fs::create_directories(directory, ec);
        if (ec) {
            return R::Error("cannot create " + directory.string() + ": " + ec.message());
        }
    }
    // LOCK_NB makes a second publish fail at once instead of waiting. The lock belongs to this
    // open file, so two calls within one process exclude each other too, and it ends on every
    // return when the descriptor is closed.
    Fd lock(::open(repo_.LockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.fd < 0 || ::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
        return R::Error("another publish into " + repo_.root().string() + " is running");
    }
    // Under the lock, whatever lies in tmp/ was left by a publish that did not finish.
    for (fs::directory_iterator it(repo_.TempDir(), ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::error_code removeError;
        fs::remove(it->path(), removeError);
    }
    LoadCache();

    std::optional<PublishedState> current;
    std::string currentDigest;
    Result<std::optional<std::string>> currentText =
        FileSystem::ReadTextIfPresent(repo_.StateFile());
    if (!currentText) {
        return R::Error(currentText.error());
    }
    // Without a state file this is the first publish: `current` stays empty, the lookups of
    // previous versions find nothing and the new state's `previous` is empty. A state file that
    // cannot be parsed ends the publish instead of passing for a first one.
    if (*currentText) {
        Result<PublishedState> parsed = PublishedState::FromJson(**currentText);
        if (!parsed) {
            return R::Error(repo_.StateFile().string() + ": " + parsed.error());
        }
        current = std::move(parsed).value();
        // Taken from the text as it lies on the disk, which is also how the name of a state's copy
        // is made; so `previous` in the next state leads to that copy.
        currentDigest = Sha256Of(**currentText);
    }

    Result<ContentSnapshot> snapshot = ContentReader::Read(contentDir_);
    if (!snapshot) {
        return R::Error(snapshot.error());
    }
    PublishResult result;
    result.problems = snapshot->problems;
    // Ends a strict publish before any tree is read. The same test comes again after the trees,
    // which can add names that were left out.
    if (options_.strict && !result.problems.empty()) {
        return R::Error("the content has " + std::to_string(result.problems.size()) +
                        " problems; nothing was published");
    }

    // A tree that vanished keeps its last version for a few seconds: most likely an author is
    // swapping it for a new one by two renames.
    auto now = Clock::now();
    auto stillReplaced = [&](const std::string& label, bool missing, bool publishedBefore) {
        if (!missing) {
            missingSince_.erase(label);
            return false;
        }
        // emplace keeps the time of the first sighting, so the grace period does not start over
        // with each publish. With a grace of 5 s, a tree first missed at 0 s is kept at 3 s and
        // dropped at 6 s. When the tree is back, the erase above clears the note. A strict publish
        // keeps nothing.
        auto [since, first] = missingSince_.emplace(label, now);
        return !options_.strict && publishedBefore && now - since->second < options_.replaceGrace;
    };
    // The result points into `current`, which is not changed for the rest of the call; null means
    // that no published version has this id.
    auto previousGuide = [&](const std::string& id) -> const PublishedGuide* {
        if (!current) {
            return nullptr;
        }
        for (const PublishedGuide& guide : current->content.guides) {
            if (guide.id == id) {
                return &guide;
            }
        }
        return nullptr;
    };
    auto previousGeneral = [&](const std::string& name) -> const PublishedGeneral* {
        if (!current) {
            return nullptr;
        }
        for (const PublishedGeneral& general : current->content.general) {
            if (general.name == name) {
                return &general;
            }
        }
        return nullptr;
    };

    Run run(*this);
    std::vector<TreeJob> jobs;
    // Indexes into jobs, or -1: kept from the previous state / left out.
    std::vector<long> guideJobs;
    std::vector<long> generalJobs;
    StateContent content;
    for (const ContentGuide& guide : snapshot->guides) {
        const PublishedGuide* before = previousGuide(guide.id);
        if (stillReplaced("guides/" + guide.id, guide.treeMissing, before != nullptr)) {
            // The whole former entry is taken over, with its title, serials and packages, so it
            // needs no job.
            content.guides.push_back(*before);
            guideJobs.push_back(-1);
            continue;
        }
        // Neither list gets a row here, which keeps guideJobs in step with content.guides.
        if (guide.treeMissing) {
            continue;
        }
        PublishedGuide entry;
        entry.id = guide.id;
        entry.title = guide.title;
        entry.serials = guide.serials;
        content.guides.push_back(std::move(entry));
        // An index and not a pointer, because jobs still grows and may move its elements.
        guideJobs.push_back(static_cast<long>(jobs.size()));
        jobs.push_back({"guides/" + guide.id, guide.tree, before ? &before->tree : nullptr});
    }
    for (const ContentGeneral& general : snapshot->general) {
        const PublishedGeneral* before = previousGeneral(general.name);
        if (stillReplaced("general/" + general.name, general.treeMissing, before != nullptr)) {
            content.general.push_back(*before);
            generalJobs.push_back(-1);
            continue;
        }
        if (general.treeMissing) {
            continue;
        }
        content.general.push_back({general.name, {}, {}});
        generalJobs.push_back(static_cast<long>(jobs.size()));
        jobs.push_back({"general/" + general.name, general.tree, before ? &before->tree : nullptr});
    }
    std::vector<std::pair<const ContentDated*, PublishedDated*>> dated = {
        {&snapshot->statics, &content.statics}, {&snapshot->about, &content.about}};
    std::vector<long> datedJobs;
    for (auto [source, target] : dated) {
        if (!source->present) {
            datedJobs.push_back(-1);
            continue;
        }
        target->present = true;
        target->changed = source->changed;
        datedJobs.push_back(static_cast<long>(jobs.size()));
        // Dated trees get no previous version, so one that keeps changing ends the publish, even a
        // lenient one.
        jobs.push_back({source == &snapshot->statics ? "statics" : "about", source->tree, nullptr});
    }

    // The trees run in parallel, the files within a tree one after another. Each call writes only
    // its own slot, and the slots are read right afterwards, so this relies on ParallelFor
    // returning only when all calls are done.
    ParallelFor(jobs.size(), options_.threads,
                [&](std::size_t i) { jobs[i].outcome = run.PublishTree(jobs[i].path); });

    // Cabin layouts and assets are single files.
    std::vector<std::pair<std::string, fs::path>> singles;
    for (const auto& [serial, path] : snapshot->cabinLayouts) {
        singles.emplace_back("layouts:" + serial, path);
    }
    for (const auto& [name, path] : snapshot->cabinFiles) {
        singles.emplace_back("file:" + name, path);
    }
    std::vector<Result<PublishedAsset>> singleOutcomes(
        singles.size(), Result<PublishedAsset>::Error("not published"));
    ParallelFor(singles.size(), options_.threads,
                [&](std::size_t i) { singleOutcomes[i] = run.PublishSingle(singles[i].second); });
    for (std::size_t i = 0; i < singles.size(); ++i) {
        // Single files have no previous version to fall back on: one that cannot be read or keeps
        // changing ends the publish, lenient or not.
        if (!singleOutcomes[i]) {
            return R::Error(singleOutcomes[i].error());
        }
        const std::string& key = singles[i].first;
        // The prefix tells the two kinds apart and is cut off again: "layouts:" has 8 characters
        // and "file:" has 5, so "layouts:A1" gives the key "A1". If a prefix changes, its length
        // here has to follow.
        if (key.rfind("layouts:", 0) == 0) {
            content.layouts[key.substr(8)] = singleOutcomes[i]->sha256;
        } else {
            content.cabinFiles[key.substr(5)] = *singleOutcomes[i];
        }
    }
    content.languagesBody = snapshot->languagesBody;
    content.infosBody = snapshot->infosBody;

    // Each tree's outcome: a failure to read or write is the publish's failure; a tree that
    // kept changing keeps its previous version in a lenient publish.
    for (TreeJob& job : jobs) {
        if (job.outcome) {
            for (const std::string& left : job.outcome->leftOut) {
                result.problems.push_back("left out of " + job.label + ": " + left);
            }
            continue;
        }
        bool kept = job.outcome.error().find("kept changing") != std::string::npos &&
                    job.previous != nullptr && !options_.strict;
        if (!kept) {
            return R::Error(job.label + ": " + job.outcome.error());
        }
        result.problems.push_back(job.label + ": " + job.outcome.error() +
                                  "; its previous version stays published");
    }
    if (options_.strict && !result.problems.empty()) {
        return R::Error("the content has " + std::to_string(result.problems.size()) +
                        " problems; nothing was published");
    }

    // Packages: one per serial, general package and dated package, each hashed only when its
    // tree or top is new.
    std::map<std::string, PackageRef> known;
    auto packageKey = [](const std::string& index, const std::string& top) {
        // The zero byte keeps the parts apart: without it, index "ab" with top "c" and index "a"
        // with top "bc" would give the same key.
        return index + '\0' + top;
    };
    if (current) {
        for (const PublishedGuide& guide : current->content.guides) {
            for (const auto& [serial, package] : guide.packages) {
                // The serials in packages are in upper case already, because the loop below stores
                // them that way; the name of a general package is converted here. Keys that
                // differed in case would not be found, and each package would be hashed again.
                known[packageKey(guide.tree.index, serial)] = package;
            }
        }
        for (const PublishedGeneral& general : current->content.general) {
            known[packageKey(general.tree.index, ToUpperText(general.name))] = general.package;
        }
        for (const PublishedDated* d : {&current->content.statics, &current->content.about}) {
            if (d->present) {
                known[packageKey(d->tree.index, "")] = d->package;
            }
        }
    }
    // The jobs hold pointers into `jobs` and `content`. Neither list may grow or be moved until
    // the results have been copied to their targets.
    struct PackageJob {
        const PackageIndex* index;
        std::string top;
        PackageRef* target;
        Result<PackageRef> outcome = Result<PackageRef>::Error("not hashed");
    };
    std::vector<PackageJob> packageJobs;
    auto wantPackage = [&](TreeJob& job, const std::string& top, PackageRef& target) {
        auto found = known.find(packageKey(job.outcome->tree.index, top));
        if (found != known.end()) {
            target = found->second;
        } else {
            packageJobs.push_back({&job.outcome->index, top, &target});
        }
    };
    auto treeOf = [&](long jobIndex, PublishedTree& target) -> TreeJob* {
        TreeJob& job = jobs[static_cast<std::size_t>(jobIndex)];
        // A failed job gets this far only if the loop above decided to keep its previous version,
        // so `previous` is not null here.
        if (!job.outcome) {
            target = *job.previous;
            return nullptr;
        }
        target = job.outcome->tree;
        return &job;
    };
    for (std::size_t i = 0; i < content.guides.size(); ++i) {
        if (guideJobs[i] < 0) {
            continue;
        }
        PublishedGuide& guide = content.guides[i];
        TreeJob* job = treeOf(guideJobs[i], guide.tree);
        const PublishedGuide* before = previousGuide(guide.id);
        for (const std::string& serial : guide.serials) {
            std::string top = ToUpperText(serial);
            if (job == nullptr) {
                // `before` is not null here, since a job can fall back only on the tree of that
                // entry. A serial without a former package gets none and is removed below.
                auto found = before->packages.find(top);
                if (found != before->packages.end()) {
                    guide.packages[top] = found->second;
                }
                continue;
            }
            wantPackage(*job, top, guide.packages[top]);
        }
        if (job == nullptr) {
            // The previous version's tree serves only the serials it had packages for.
            std::erase_if(guide.serials, [&](const std::string& serial) {
                return !guide.packages.count(ToUpperText(serial));
            });
        }
    }
    for (std::size_t i = 0; i < content.general.size(); ++i) {
        if (generalJobs[i] < 0) {
            continue;
        }
        PublishedGeneral& general = content.general[i];
        TreeJob* job = treeOf(generalJobs[i], general.tree);
        if (job == nullptr) {
            // The previous entry exists for the same reason: a null job means that its tree was
            // the one to fall back on.
            general.package = previousGeneral(general.name)->package;
        } else {
            wantPackage(*job, ToUpperText(general.name), general.package);
        }
    }
    for (std::size_t i = 0; i < dated.size(); ++i) {
        if (datedJobs[i] >= 0) {
            TreeJob* job = treeOf(datedJobs[i], dated[i].second->tree);
            // The job is not null: a dated tree has no previous version, so its failure has
            // already ended the publish.
            wantPackage(*job, "", dated[i].second->package);
        }
    }
    ParallelFor(packageJobs.size(), options_.threads, [&](std::size_t i) {
        packageJobs[i].outcome = run.HashPackage(*packageJobs[i].index, packageJobs[i].top);
    });
    for (PackageJob& job : packageJobs) {
        if (!job.outcome) {
            return R::Error(job.outcome.error());
        }
        *job.target = *job.outcome;
    }
    result.packagesHashed = packageJobs.size();
    result.files = run.files;
    result.filesRead = run.filesRead;
    result.objectsWritten = run.objectsWritten;
    result.bytesWritten = run.bytesWritten;

    // Only the files seen now stay noted.
    std::erase_if(cache_,
                  [&](const auto& entry) { return !run.usedCacheEntries.count(entry.first); });

    // Only the content is compared, because publish time and `previous` differ from run to run. If
    // it is the same, the state file stays as it is, and so does its activation time; just the
    // cache is saved.
    if (current &&
        PublishedState::ContentDigest(current->content) == PublishedState::ContentDigest(content)) {
        result.stateDigest = currentDigest;
        if (Status saved = SaveCache(); !saved) {
            spdlog::warn("{}", saved.error());
        }
        return result;
    }

    PublishedState state;
    state.content = std::move(content);
    state.publishedMs = NowMs();
    // The count is added to milliseconds, so activateAfter must be a duration in milliseconds:
    // published at 1000 with a delay of 5000, the state activates at 6000.
    state.activatesMs = state.publishedMs + options_.activateAfter.count();
    state.previous = currentDigest;
    std::string text = state.ToJson();
    std::string digest = Sha256Of(text);
    // The copy under the state's digest comes before the state file. Once a state is current its
    // copy exists, and the next state can refer to it as `previous`.
    if (Status copied =
            WriteFileAtomically(repo_.StateCopy(digest), run.NewTemp(), text, options_.durable);
        !copied) {
        return R::Error(copied.error());
    }
    // Every object the state names must be on the disk before the state itself is: a few are
    // synced one by one, many with the whole file system at once.
    if (options_.durable) {
        if (Status synced = SyncWritten(run.written, repo_.root()); !synced) {
            return R::Error(synced.error());
        }
    }
    // This rename is the step that makes the new version current; everything it refers to has to
    // be in place by now.
    if (Status written =
            WriteFileAtomically(repo_.StateFile(), run.NewTemp(), text, options_.durable);
        !written) {
        return R::Error(written.error());
    }
    result.changed = true;
    result.stateDigest = digest;
    // The new state is already in place, so a failure to save the cache is only logged. What it
    // costs is reading files again after a restart.
    if (Status saved = SaveCache(); !saved) {
        spdlog::warn("{}", saved.error());
    }
    return result;
}

}  // namespace vireon
