#include "acquisition/guide_installer.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "acquisition/kept_guides.h"
#include "acquisition/object_staging.h"
#include "acquisition/update_plan.h"
#include "core/model/guide_manifest.h"
#include "platform/archive/zip_reader.h"
#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"

namespace vireon {

namespace fsys = std::filesystem;

namespace {

bool IsWorkingName(const std::string& name) {
    return !name.empty() && name.front() == '.';
}

// Everything directly inside dir (files, directories, links), by name.
std::vector<fsys::path> Entries(const fsys::path& dir) {
    std::vector<fsys::path> entries;
    std::error_code ec;
    for (fsys::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    return entries;
}

Status FileSystemRename(const fsys::path& from, const fsys::path& to) {
    std::error_code ec;
    fsys::rename(from, to, ec);
    if (ec)
        return Status::Error("Cannot move " + from.string() + " to " + to.string() + ": " +
                             ec.message());
    return Status::Ok();
}

GuideInstaller::RenameFunction renameForTesting;

Status Rename(const fsys::path& from, const fsys::path& to) {
    return renameForTesting ? renameForTesting(from, to) : FileSystemRename(from, to);
}

// A working directory that cannot be deleted now is deleted by the next repair.
void RemoveWorkingDirectory(const fsys::path& dir) {
    if (Status removed = FileSystem::RemoveAll(dir); !removed)
        Log::Error(removed.error());
}

// Makes everything written to the file system that holds dir durable: the unpacked files
// before the swap, the renames after it. Without it a power cut (not a mere kill) could leave
// a renamed guide whose files never reached the storage.
void SyncFileSystemOf(const fsys::path& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (syncfs(fd) != 0)
        Log::Warn("Cannot sync " + dir.string());
    close(fd);
}

// A name in dir for an old guide called name: the name itself, or with ".1", ".2", ... when an
// earlier copy is still there (one with a file that could not be deleted).
fsys::path FreeName(const fsys::path& dir, const std::string& name) {
    fsys::path candidate = dir / name;
    for (int i = 1; FileSystem::Exists(candidate); ++i)
        candidate = dir / (name + "." + std::to_string(i));
    return candidate;
}

// Why the unpacked tree is not the guide of serial, or "" when it is: exactly one entry, a
// directory (not a link to one) named exactly as the serial.
std::string WhyNotTheGuide(const fsys::path& unpacked, const std::string& serial) {
    std::vector<fsys::path> entries = Entries(unpacked);
    if (entries.empty())
        return "the package holds no guide directory";
    if (entries.size() > 1)
        return "the package holds " + std::to_string(entries.size()) +
               " entries at its top instead of one directory " + serial;
    std::error_code ec;
    fsys::file_status status = fsys::symlink_status(entries.front(), ec);
    if (ec || !fsys::is_directory(status))
        return "the package's top entry is no directory";
    if (entries.front().filename().string() != serial)
        return "the package's top directory is \"" + entries.front().filename().string() +
               "\", not \"" + serial + "\"";
    return "";
}

// How a swap ended. A swap that failed has put the old guides back, unless a rename back failed
// too: then an old guide is still in ".trash" while the complete new one waits in ".staged",
// and the area must stay as it is for the next repair, which finishes the swap. Deleting
// ".staged" or emptying ".trash" then would lose a guide.
struct SwapOutcome {
    Status status;
    std::string serial;    // the new guide's, once it is in place
    bool midSwap = false;  // failed with an old guide still aside
};

// Moves the guides that a failed swap put aside back into the area; false when one of them
// cannot go back.
bool PutBack(const std::vector<std::pair<fsys::path, fsys::path>>& moved) {
    bool all = true;
    for (const auto& [original, aside] : moved) {
        if (Status s = Rename(aside, original); !s) {
            Log::Error("Cannot put the old guide back: " + s.error());
            all = false;
        }
    }
    return all;
}

// The swap of a complete ".staged" guide into the area: the area's guides aside to ".trash",
// the new one into place, then the working directories deleted. Idempotent, so that a swap cut
// short at any step is finished by running it again.
SwapOutcome CompleteSwap(const fsys::path& area) {
    fsys::path staged = area / GuideInstaller::kStagedDirectory;
    fsys::path trash = area / GuideInstaller::kTrashDirectory;
    SwapOutcome outcome;
    std::vector<fsys::path> inStaged = Entries(staged);
    if (!inStaged.empty()) {
        std::string serial = inStaged.front().filename().string();
        if (auto s = FileSystem::CreateDirectories(trash); !s) {
            outcome.status = s;
            return outcome;
        }
        // The old guides go aside, but for the kept ones. A new copy of a kept guide replaces
        // that guide's own copy only (its mark stays): it is an update, not another guide.
        std::set<std::string> kept = KeptGuideSerials(area.string());
        bool update = IsGuideKept(area.string(), serial);
        auto guides = FileSystem::ListDirectories(area);
        std::vector<std::pair<fsys::path, fsys::path>> moved;
        for (const auto& dir : guides ? *guides : std::vector<fsys::path>{}) {
            std::string name = dir.filename().string();
            if (IsWorkingName(name) || (update ? name != serial : kept.contains(name)))
                continue;
            fsys::path aside = FreeName(trash, dir.filename().string());
            if (auto s = Rename(dir, aside); !s) {
                // Put back what was moved: the area keeps its old guide.
                outcome.status = s;
                outcome.midSwap = !PutBack(moved);
                return outcome;
            }
            moved.emplace_back(dir, aside);
        }
        if (auto s = Rename(inStaged.front(), area / serial); !s) {
            outcome.status = s;
            outcome.midSwap = !PutBack(moved);
            return outcome;
        }
        outcome.serial = serial;
    }
    // The new guide is in place; what is left is litter. A file that cannot be deleted stays
    // in the trash until the next start, where nobody takes it for a guide.
    RemoveWorkingDirectory(staged);
    RemoveWorkingDirectory(trash);
    return outcome;
}

// The areas whose installation runs in this process. The repair at a page's load leaves such
// an area alone (its working directories are that installation's) instead of waiting for it,
// which would hold up the UI thread.
std::mutex busyMutex;
std::set<std::string> busyAreas;

class AreaInUse {
public:
    explicit AreaInUse(std::string area) : area_(std::move(area)) {
        std::lock_guard lock(busyMutex);
        taken_ = busyAreas.insert(area_).second;
    }
    ~AreaInUse() {
        if (!taken_)
            return;
        std::lock_guard lock(busyMutex);
        busyAreas.erase(area_);
    }
    AreaInUse(const AreaInUse&) = delete;
    AreaInUse& operator=(const AreaInUse&) = delete;
    bool taken() const { return taken_; }

private:
    std::string area_;
    bool taken_ = false;
};

// Empties ".staging", but for the objects an update fetched when `keepObjects`: the old guide
// was never touched, and a resume of the update checks the objects and uses them.
void ClearStaging(const fsys::path& root, bool keepObjects) {
    fsys::path staging = root / GuideInstaller::kStagingDirectory;
    if (!FileSystem::Exists(staging))
        return;
    if (!keepObjects || !FileSystem::IsDirectory(staging / GuideInstaller::kObjectsDirectory)) {
        RemoveWorkingDirectory(staging);
        return;
    }
    for (const fsys::path& entry : Entries(staging)) {
        if (entry.filename() != GuideInstaller::kObjectsDirectory)
            RemoveWorkingDirectory(entry);
    }
}

std::string Repair(const std::string& area, bool keepObjects) {
    fsys::path root(area);
    // Unpacking or building was cut short; the old guide was never touched.
    ClearStaging(root, keepObjects);
    std::string finished;
    if (FileSystem::Exists(root / GuideInstaller::kStagedDirectory)) {
        SwapOutcome swapped = CompleteSwap(root);
        if (!swapped.status) {
            // The trash may hold the old guide: it stays for the next try.
            Log::Error("Cannot finish the installation in " + area + ": " + swapped.status.error());
            return "";
        }
        finished = swapped.serial;
        if (!finished.empty()) {
            SyncFileSystemOf(root);
            Log::Info("Finished the interrupted installation of " + finished + " in " + area);
        }
    }
    if (FileSystem::Exists(root / GuideInstaller::kTrashDirectory))
        RemoveWorkingDirectory(root / GuideInstaller::kTrashDirectory);
    return finished;
}

}  // namespace

std::string GuideDirectory(std::string_view storageRoot, std::string_view mode,
                           std::string_view serial) {
    std::string dir;
    dir.reserve(storageRoot.size() + mode.size() + serial.size() + 2);
    dir.append(storageRoot).append(mode).append("/").append(serial).append("/");
    return dir;
}

InstallResult InstallResult::Failed(InstallFailure kind, std::string message) {
    InstallResult result;
    result.failure = FileSystem::IsNoSpaceError(message) ? InstallFailure::NoSpace : kind;
    result.status = Status::Error(std::move(message));
    return result;
}

namespace {

using enum InstallFailure;

// Why the unpacked tree is not the one the manifest lists (its files, by path and size), or ""
// when it is. Directories are left out: unpacking makes only those that hold files.
std::string WhyTreeDiffers(const fsys::path& tree, const GuideManifest& manifest) {
    std::map<std::string, std::uintmax_t> found;
    std::error_code ec;
    for (fsys::recursive_directory_iterator it(tree, ec), end; !ec && it != end; it.increment(ec)) {
        fsys::file_status status = it->symlink_status(ec);
        if (ec || fsys::is_directory(status))
            continue;
        std::string path = fsys::relative(it->path(), tree, ec).generic_string();
        if (!fsys::is_regular_file(status))
            return "it holds " + path + ", which is no file";
        found[path] = it->file_size(ec);
    }
    if (ec)
        return "it cannot be listed: " + ec.message();
    if (found.size() != manifest.files.size())
        return "it holds " + std::to_string(found.size()) + " files, the manifest " +
               std::to_string(manifest.files.size());
    for (const ManifestFile& file : manifest.files) {
        auto at = found.find(file.path);
        if (at == found.end() || at->second != file.size)
            return file.path + " is missing or of another size";
    }
    return "";
}

// Steps 2 to 4 for a complete tree in ".staging": checked to be the guide of serial, synced,
// renamed to ".staged" and swapped into place. ".staging" is gone afterwards in every case
// but a swap stopped half-way, which the next repair finishes.
InstallResult CommitStaging(const std::string& area, const std::string& serial,
                            bool syncToStorage) {
    fsys::path staging = fsys::path(area) / GuideInstaller::kStagingDirectory;
    if (std::string why = WhyNotTheGuide(staging, serial); !why.empty()) {
        RemoveWorkingDirectory(staging);
        return InstallResult::Failed(Refused, why);
    }
    // From here on the new guide is complete: a kill finishes the swap at the next start.
    if (syncToStorage)
        SyncFileSystemOf(staging);
    if (auto s = Rename(staging, fsys::path(area) / GuideInstaller::kStagedDirectory); !s) {
        RemoveWorkingDirectory(staging);
        return InstallResult::Failed(WriteFailed, s.error());
    }
    SwapOutcome swapped = CompleteSwap(area);
    if (!swapped.status) {
        if (swapped.midSwap) {
            Log::Error("The installation of " + serial + " stopped in the middle of its swap; " +
                       "the next repair finishes it");
        } else {
            RemoveWorkingDirectory(fsys::path(area) / GuideInstaller::kStagedDirectory);
        }
        return InstallResult::Failed(WriteFailed, swapped.status.error());
    }
    if (syncToStorage)
        SyncFileSystemOf(area);
    return InstallResult::Ok();
}

}  // namespace

InstallResult GuideInstaller::Install(const zipit& zipper, const std::string& archive,
                                      const std::string& area, const std::string& serial,
                                      bool syncToStorage, const GuideManifest* manifest) {
    AreaInUse inUse(area);
    if (!inUse.taken())
        return InstallResult::Failed(WriteFailed,
                                     "Another installation into " + area + " is running");
    // A package replaces whatever an update had fetched: its objects are of no more use.
    Repair(area, /*keepObjects=*/false);
    fsys::path staging = fsys::path(area) / kStagingDirectory;
    if (auto s = FileSystem::CreateDirectories(staging); !s)
        return InstallResult::Failed(WriteFailed, s.error());

    // The reader refuses a package whose files would not fit in the free space, before it
    // writes anything.
    if (auto s = zipper.ExtractZipFile(archive, "", staging.string() + "/", syncToStorage); !s) {
        RemoveWorkingDirectory(staging);
        // What the device could not write is its own failure; anything else is the package's.
        return InstallResult::Failed(ZipReader::IsOutputError(s.error()) ? WriteFailed : Refused,
                                     s.error());
    }
    if (manifest && WhyNotTheGuide(staging, serial).empty()) {
        fsys::path tree = staging / serial;
        if (std::string why = WhyTreeDiffers(tree, *manifest); !why.empty()) {
            Log::Warn("The package of " + serial + " is not what its manifest lists (" + why +
                      "); the manifest is not kept");
        } else if (Status kept = FileSystem::WriteText(tree / GuideManifest::kInstalledFileName,
                                                       manifest->ToJson());
                   !kept) {
            RemoveWorkingDirectory(staging);
            return InstallResult::Failed(WriteFailed, kept.error());
        }
    }
    return CommitStaging(area, serial, syncToStorage);
}

InstallResult GuideInstaller::InstallFromObjects(const UpdatePlan& plan, const std::string& area,
                                                 bool syncToStorage) {
    AreaInUse inUse(area);
    if (!inUse.taken())
        return InstallResult::Failed(WriteFailed,
                                     "Another installation into " + area + " is running");
    Repair(area, /*keepObjects=*/true);
    fsys::path staging = fsys::path(area) / kStagingDirectory;
    fsys::path objects = staging / kObjectsDirectory;
    fsys::path tree = staging / plan.serial;
    if (auto s = FileSystem::CreateDirectories(objects); !s)
        return InstallResult::Failed(WriteFailed, s.error());
    if (Status built = BuildTreeFromObjects(plan, objects, tree); !built) {
        // The objects stay for the next attempt; the half-built tree goes.
        RemoveWorkingDirectory(tree);
        return InstallResult::Failed(WriteFailed, built.error());
    }
    if (Status kept = FileSystem::WriteText(tree / GuideManifest::kInstalledFileName,
                                            plan.offer.manifest.ToJson());
        !kept) {
        RemoveWorkingDirectory(tree);
        return InstallResult::Failed(WriteFailed, kept.error());
    }
    // The objects are in the tree now (linked or moved): what is left of them is litter.
    RemoveWorkingDirectory(objects);
    return CommitStaging(area, plan.serial, syncToStorage);
}

fsys::path GuideInstaller::ObjectsDirectory(const std::string& area) {
    return fsys::path(area) / kStagingDirectory / kObjectsDirectory;
}

Status GuideInstaller::RemoveGuide(const std::string& area, const std::string& name) {
    AreaInUse inUse(area);
    if (!inUse.taken())
        return Status::Error("an installation into " + area + " is running");
    fsys::path guide = fsys::path(area) / name;
    if (!FileSystem::IsDirectory(guide))
        return Status::Error("no guide " + guide.string());
    fsys::path trash = fsys::path(area) / kTrashDirectory;
    if (auto s = FileSystem::CreateDirectories(trash); !s)
        return s;
    // One rename takes the guide out of the area: from here on it is never listed, and a kill
    // leaves only the trash, which the next repair deletes.
    if (auto s = Rename(guide, FreeName(trash, name)); !s)
        return s;
    RemoveWorkingDirectory(trash);
    return Status::Ok();
}

std::string GuideInstaller::FinishInterrupted(const std::string& area) {
    AreaInUse inUse(area);
    if (!inUse.taken()) {
        Log::Info("An installation into " + area + " is running; the area is left to it");
        return "";
    }
    return Repair(area, /*keepObjects=*/true);
}

bool GuideInstaller::IsInstalling(const std::string& area) {
    std::lock_guard lock(busyMutex);
    return busyAreas.contains(area);
}

void GuideInstaller::SetRenameForTesting(RenameFunction rename) {
    renameForTesting = std::move(rename);
}

Status GuideInstaller::DeleteSubDirectories(const std::string& directory) {
    return FileSystem::RemoveAll(directory);
}

}  // namespace vireon
