// Installing a downloaded guide package into an area ("online/" or "offline/" under the
// storage root) so that the area holds, at every moment, either its old guide or the new one,
// complete; a process killed at any point (a battery pull) changes nothing of that.
//
//   1. The package is unpacked into "<area>/.staging/". A failure removes it; the old guide
//      has not been touched.
//   2. The unpacked tree must be exactly one directory named as the serial that was asked
//      for; anything else is refused, the old guide still untouched.
//   3. ".staging" is renamed to ".staged": from here on the new guide is complete, and an
//      installation cut short is finished, not undone.
//   4. The swap, two renames: the area's old guide goes to "<area>/.trash/", the new one from
//      ".staged" into its place. Guides the user keeps (kept_guides.h) stay in the area; a
//      new copy of a kept guide replaces only that guide's own copy. Then ".staged" and ".trash"
//      are deleted. When the second rename fails, the old guide is put back and ".staged" deleted:
//      the old guide stays. When putting it back fails too, ".staged" and ".trash" stay as they are
//      (the error is logged), and the repair finishes the swap.
// With syncToStorage the file system is synced before step 3 and after step 4, so that the same
// holds after a power cut, not only after a killed process.
//
// An update that fetches only what changed (InstallFromObjects) builds the new tree in
// ".staging" as well, from the objects fetched into ".staging/.objects/" and the unchanged
// files of an installed guide (hard links where the file system allows, else copies), and
// goes through the same steps 2 to 4. The manifest the guide was installed from is kept in its
// directory (GuideManifest::kInstalledFileName), so it moves with the tree in every rename.
//
// FinishInterrupted, run when the login page loads, repairs what a kill left: a ".staging" is
// deleted (the old guide is beside it) except the objects an update fetched, which its resume
// checks and keeps; a ".staged" finishes its swap; a ".trash" is deleted. Deleting a guide
// goes the same way (RemoveGuide): one rename into ".trash", then the deletion, so a kill
// leaves the guide either listed and whole or gone.
//
// Blocking file work: the login page runs Install on the background worker. Touches nothing but
// the file system, so it is safe on any thread as long as one area is installed at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/zipit.h"
#include "platform/runtime/result.h"

namespace vireon {

// The directory of an installed guide: storage root + mode + "/" + serial + "/". Every path to
// a guide is formed here, so the directory that is installed is the one that is opened.
std::string GuideDirectory(std::string_view storageRoot, std::string_view mode,
                           std::string_view serial);

class GuideManifest;
struct UpdatePlan;

// Why an installation failed, which decides what the user is told.
enum class InstallFailure : std::uint8_t {
    None = 0,
    // The package (or an object) is no usable guide: not a zip, damaged, encrypted, another
    // layout than one directory named as the serial.
    Refused = 1,
    // The device has no room for it.
    NoSpace = 2,
    // The device could not write or move the files (a failing storage, a refused permission).
    WriteFailed = 3,
};

struct InstallResult {
    Status status;
    InstallFailure failure = InstallFailure::None;

    static InstallResult Ok() { return {}; }
    // A failure of the given kind, or NoSpace whatever the kind when the message says the
    // device is full.
    static InstallResult Failed(InstallFailure kind, std::string message);

    explicit operator bool() const { return status.ok(); }
    const std::string& error() const { return status.error(); }
    operator Status() const { return status; }
};

class GuideInstaller {
public:
    // The working names inside an area; never a guide's name, since serials are checked to be
    // plain names that don't start with ".".
    static constexpr const char* kStagingDirectory = ".staging";
    static constexpr const char* kStagedDirectory = ".staged";
    static constexpr const char* kTrashDirectory = ".trash";
    // Inside ".staging": the objects an update fetched, named by their SHA-256.
    static constexpr const char* kObjectsDirectory = ".objects";

    // Unpacks `archive` into `area` (a directory path ending in "/") in place of the guide the
    // area held, as the guide of `serial`. The app always syncs; the test that kills the
    // installation and the benchmark beside tools that don't sync leave it out: a kill loses
    // nothing the system already holds, and the sync would time other processes' write-back.
    // With `manifest` (the one the server offers with this very package), the manifest is
    // kept with the guide when the unpacked tree holds exactly its files with their sizes.
    static InstallResult Install(const zipit& zipper, const std::string& archive,
                                 const std::string& area, const std::string& serial,
                                 bool syncToStorage = true,
                                 const GuideManifest* manifest = nullptr);
    // Installs the guide of plan.offer into `area` from the objects in ObjectsDirectory(area)
    // (every object the plan fetches must be there, complete and checked) and the files the
    // plan reuses from its source directory. The objects are used up.
    static InstallResult InstallFromObjects(const UpdatePlan& plan, const std::string& area,
                                            bool syncToStorage = true);
    // Where the objects of an update into `area` are fetched to.
    static std::filesystem::path ObjectsDirectory(const std::string& area);
    // Removes the guide directory `name` of `area` with one rename into ".trash" and then the
    // deletion. Refused while an installation into the area runs.
    static Status RemoveGuide(const std::string& area, const std::string& name);
    // Repairs what an interrupted installation left in `area`. Returns the serial whose
    // installation it finished, or "" when there was none to finish; problems are logged.
    // While an installation of this process runs (the screen that started it was left and
    // loaded again), it does nothing: the working directories are that installation's.
    static std::string FinishInterrupted(const std::string& area);
    // Whether an installation (or its repair) into `area` runs in this process now. Any thread.
    static bool IsInstalling(const std::string& area);
    // The rename that moves directories, for tests that make one fail where they want (a
    // rename refused in the middle of the swap); empty gives back the file system's own. Set
    // it while no installation runs.
    using RenameFunction =
        std::function<Status(const std::filesystem::path& from, const std::filesystem::path& to)>;
    static void SetRenameForTesting(RenameFunction rename);
    // Removes a directory with everything in it; a missing one is no error.
    static Status DeleteSubDirectories(const std::string& directory);
};

}  // namespace vireon
