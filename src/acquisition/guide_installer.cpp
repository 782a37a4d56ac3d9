#include "acquisition/guide_installer.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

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
        // The old guides go aside; one with the new guide's name too.
        auto guides = FileSystem::ListDirectories(area);
        std::vector<std::pair<fsys::path, fsys::path>> moved;
        for (const auto& dir : guides ? *guides : std::vector<fsys::path>{}) {
            if (IsWorkingName(dir.filename().string()))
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

std::string Repair(const std::string& area) {
    fsys::path root(area);
    if (FileSystem::Exists(root / GuideInstaller::kStagingDirectory)) {
        // Unpacking was cut short; the old guide was never touched.
        RemoveWorkingDirectory(root / GuideInstaller::kStagingDirectory);
    }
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

Status GuideInstaller::Install(const zipit& zipper, const std::string& archive,
                               const std::string& area, const std::string& serial,
                               bool syncToStorage) {
    AreaInUse inUse(area);
    if (!inUse.taken())
        return Status::Error("Another installation into " + area + " is running");
    Repair(area);
    fsys::path staging = fsys::path(area) / kStagingDirectory;
    if (auto s = FileSystem::CreateDirectories(staging); !s)
        return s;

    // The reader refuses a package whose files would not fit in the free space, before it
    // writes anything.
    if (auto s = zipper.ExtractZipFile(archive, "", staging.string() + "/", syncToStorage); !s) {
        RemoveWorkingDirectory(staging);
        return s;
    }
    if (std::string why = WhyNotTheGuide(staging, serial); !why.empty()) {
        RemoveWorkingDirectory(staging);
        return Status::Error(why);
    }
    // From here on the new guide is complete: a kill finishes the swap at the next start.
    if (syncToStorage)
        SyncFileSystemOf(staging);
    if (auto s = Rename(staging, fsys::path(area) / kStagedDirectory); !s) {
        RemoveWorkingDirectory(staging);
        return s;
    }
    SwapOutcome swapped = CompleteSwap(area);
    if (!swapped.status) {
        if (swapped.midSwap) {
            Log::Error("The installation of " + serial + " stopped in the middle of its swap; " +
                       "the next repair finishes it");
        } else {
            RemoveWorkingDirectory(fsys::path(area) / kStagedDirectory);
        }
        return swapped.status;
    }
    if (syncToStorage)
        SyncFileSystemOf(area);
    return Status::Ok();
}

std::string GuideInstaller::FinishInterrupted(const std::string& area) {
    AreaInUse inUse(area);
    if (!inUse.taken()) {
        Log::Info("An installation into " + area + " is running; the area is left to it");
        return "";
    }
    return Repair(area);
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
