/*
 * Turns fetched objects and an installed guide into a complete new tree on disk.
 * CheckStagedObjects sorts out what an earlier attempt left, CheckRoomForUpdate compares the bytes
 * still to come with the free space, and BuildTreeFromObjects then places the manifest's files one
 * by one. All three read the plan without changing it and share the objects directory, where a
 * file's name is both the key it is looked up by and the hash it must have.
 */
#include "acquisition/object_staging.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>
#include <unordered_map>

#include "acquisition/update_plan.h"
#include "platform/net/sha256.h"
#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"

namespace vireon {

namespace fsys = std::filesystem;

namespace {

// Asks about the entry itself and not what it points to, so a symbolic link to a regular file is
// no regular file here.
bool IsRegularFile(const fsys::path& path) {
    std::error_code ec;
    return fsys::is_regular_file(fsys::symlink_status(path, ec));
}

void RemoveFile(const fsys::path& path) {
    std::error_code ec;
    fsys::remove(path, ec);
    if (ec)
        Log::Warn("Cannot delete " + path.string() + ": " + ec.message());
}

Status CheckSize(const fsys::path& file, std::uint64_t expected) {
    std::error_code ec;
    std::uintmax_t size = fsys::file_size(file, ec);
    if (ec)
        return Status::Error("Cannot read " + file.string() + ": " + ec.message());
    if (size != expected)
        return Status::Error(file.string() + " holds " + std::to_string(size) + " bytes, not the " +
                             std::to_string(expected) + " of the manifest");
    return Status::Ok();
}

// Whether the file system lets `from` be linked into `directory`: tried once, the link removed.
bool CanLink(const fsys::path& from, const fsys::path& directory) {
    fsys::path probe = directory / ".link-probe";
    std::error_code ec;
    // A probe left by a run that was cut short would make link() fail with EEXIST, which would
    // read as a file system that cannot link.
    fsys::remove(probe, ec);
    if (::link(from.c_str(), probe.c_str()) != 0)
        return false;
    fsys::remove(probe, ec);
    return true;
}

// The bytes of the files that the plan places a second time from an object it fetched: two
// paths with the same bytes, the second a link or a copy of the first.
std::uint64_t RepeatedObjectBytes(const UpdatePlan& plan) {
    // The views point into the plan's strings, so the map must not outlive the plan.
    std::unordered_map<std::string_view, std::string_view> reused;
    for (const auto& reuse : plan.delta.reused)
        reused.emplace(reuse.path, reuse.from);
    std::map<std::string_view, int> placed;
    std::uint64_t bytes = 0;
    for (const ManifestFile& file : plan.offer.manifest.files) {
        if (reused.contains(file.path))
            continue;
        // The first path with a hash costs nothing extra, as its object can be moved into place;
        // each later one adds its size. Three paths sharing one object of 40 bytes see the counts
        // 0, 1 and 2 and add 80 bytes.
        if (placed[file.sha256]++ > 0)
            bytes += file.size;
    }
    return bytes;
}

}  // namespace

Result<bool> LinkOrCopy(const fsys::path& from, const fsys::path& to) {
    if (::link(from.c_str(), to.c_str()) == 0)
        return true;
    int linkError = errno;
    // A target that exists, or a source or parent directory that is missing, is not cured by
    // copying. Other errors, such as EXDEV between two file systems, go on to the copy.
    if (linkError == EEXIST || linkError == ENOENT)
        return Result<bool>::Error("Cannot link " + from.string() + " to " + to.string() + ": " +
                                   std::strerror(linkError));
    std::error_code ec;
    fsys::copy_file(from, to, fsys::copy_options::none, ec);
    if (ec) {
        fsys::remove(to, ec);
        return Result<bool>::Error("Cannot copy " + from.string() + " to " + to.string() + ": " +
                                   std::strerror(ec.value() ? ec.value() : EIO));
    }
    return false;
}

StagedObjects CheckStagedObjects(const UpdatePlan& plan, const fsys::path& objectsDir) {
    std::unordered_map<std::string, std::uint64_t> needed;
    // Paths with the same bytes share one entry, since emplace keeps the first and the object is
    // stored once.
    for (const ManifestFile& object : plan.delta.fetched)
        needed.emplace(object.sha256, object.size);
    StagedObjects staged;
    auto entries = FileSystem::ListFiles(objectsDir, "*");
    std::error_code ec;
    // What is no file (a directory, a link) has no business here either.
    for (fsys::directory_iterator it(objectsDir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!IsRegularFile(it->path())) {
            if (Status removed = FileSystem::RemoveAll(it->path()); !removed)
                Log::Warn(removed.error());
        }
    }
    if (!entries)
        return staged;
    for (const fsys::path& file : *entries) {
        std::string name = file.filename().string();
        auto wanted = needed.find(name);
        std::uintmax_t size = fsys::file_size(file, ec);
        // An object longer than its manifest size cannot be resumed into the right one, so it
        // goes, as does a file whose size cannot be read.
        if (wanted == needed.end() || ec || size > wanted->second) {
            RemoveFile(file);
            continue;
        }
        // The start of an object cannot be checked against the hash of the whole, so only its
        // length counts: 300 bytes of a 1000-byte object add 300 to partialBytes and nothing to
        // complete.
        if (size < wanted->second) {
            staged.partialBytes += size;
            continue;
        }
        Sha256 hash;
        Status read = hash.UpdateFromFile(file, size);
        // The name was found among the plan's hashes above, so comparing with it compares with the
        // manifest. The comparison is of text, so both must write the hex digits in the same case.
        if (read && hash.FinishHex() == name) {
            staged.complete.insert(name);
            staged.completeBytes += size;
        } else {
            Log::Warn("A fetched object is damaged and is fetched again: " + name);
            RemoveFile(file);
        }
    }
    return staged;
}

Status CheckRoomForUpdate(const UpdatePlan& plan, const fsys::path& objectsDir,
                          std::uint64_t bytesStillToFetch, const zipit::FreeSpaceProbe& freeSpace) {
    if (Status made = FileSystem::CreateDirectories(objectsDir); !made)
        return made;
    // Linking is tried with a file of the source when there is one (it must be on the same file
    // system as the area), else with a file made for the purpose.
    fsys::path from;
    if (!plan.delta.reused.empty()) {
        // One reused file speaks for the rest, because they all come from the same source
        // directory.
        from = fsys::path(plan.sourceDirectory) / plan.delta.reused.front().from;
    } else {
        from = objectsDir / ".link-source";
        if (Status written = FileSystem::WriteText(from, ""); !written)
            return written;
    }
    bool links = CanLink(from, objectsDir);
    if (plan.delta.reused.empty())
        RemoveFile(from);
    // With 10 MB to fetch, 200 MB reused and 5 MB repeated, the update needs 10 MB where links
    // work and 215 MB where they do not.
    std::uint64_t copies = links ? 0 : plan.reusedBytes + RepeatedObjectBytes(plan);
    std::uint64_t needed = bytesStillToFetch + copies;
    Result<std::uintmax_t> free =
        freeSpace ? freeSpace(objectsDir) : FileSystem::FreeSpace(objectsDir);
    if (!free)
        return Status::Error("Cannot read the free space for the update: " + free.error());
    if (*free < needed) {
        return Status::Error(std::string(std::strerror(ENOSPC)) + ": the update needs " +
                             std::to_string(needed) + " bytes, " + std::to_string(*free) +
                             " are free");
    }
    return Status::Ok();
}

Status BuildTreeFromObjects(const UpdatePlan& plan, const fsys::path& objectsDir,
                            const fsys::path& tree) {
    const GuideManifest& manifest = plan.offer.manifest;
    std::error_code ec;
    // create_directory returns false without an error when the directory is already there, hence
    // the two tests. Refusing an existing tree keeps files of an earlier build out of the new one.
    if (!fsys::create_directory(tree, ec) || ec)
        return Status::Error("Cannot create " + tree.string() + ": " +
                             (ec ? ec.message() : std::string("it exists")));
    // The directories come first because neither link() nor a copy creates a missing parent; this
    // also makes those that hold no file.
    for (const std::string& directory : manifest.directories) {
        if (Status made = FileSystem::CreateDirectories(tree / directory); !made)
            return made;
    }
    std::unordered_map<std::string_view, std::string_view> reused;
    for (const auto& reuse : plan.delta.reused)
        reused.emplace(reuse.path, reuse.from);
    // Where each fetched object went first: a second path with the same bytes comes from there.
    std::unordered_map<std::string_view, fsys::path> placed;
    const fsys::path source(plan.sourceDirectory);
    for (const ManifestFile& file : manifest.files) {
        fsys::path target = tree / file.path;
        // Reuse is decided by path and comes before the lookup by hash, so a reused file never
        // needs an object in objectsDir.
        if (auto from = reused.find(file.path); from != reused.end()) {
            if (auto made = LinkOrCopy(source / std::string(from->second), target); !made)
                return made.status();
        } else if (auto first = placed.find(file.sha256); first != placed.end()) {
            // Taken from the first path in the tree and not from objectsDir, since the object is
            // no longer there when it had to be moved.
            if (auto made = LinkOrCopy(first->second, target); !made)
                return made.status();
        } else {
            fsys::path object = objectsDir / file.sha256;
            // Checked before the object is placed, so that a partial one stays in objectsDir for
            // its resume instead of being moved into the tree.
            if (Status complete = CheckSize(object, file.size); !complete)
                return complete;
            // A link leaves the object where a resume finds it until the guide is complete;
            // without links it moves.
            if (::link(object.c_str(), target.c_str()) != 0) {
                if (Status moved = FileSystem::Rename(object, target); !moved)
                    return moved;
            }
            placed.emplace(file.sha256, target);
        }
        // Covers the linked and copied files too: a source file whose size no longer matches the
        // manifest stops the build here.
        if (Status size = CheckSize(target, file.size); !size)
            return size;
    }
    return Status::Ok();
}

}  // namespace vireon
