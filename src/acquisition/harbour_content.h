// The harbour instructions that come with the app: a tree "Port/" in the built-in resources,
// holding a version file and the three machine types' folders (Folder1/ to Folder3/, each a
// guide package tree). The login page installs it into the storage root's "Port/Port/" when the
// device has no copy, an older one (a smaller number in "version"), or one whose files differ
// from the built-in copy of the same version (a damaged or half-made copy). It goes in through
// the guides' staged installation (GuideInstaller, with "Port" as the package's name), so the
// harbour screens never see a half-copied folder, and a kill at any moment leaves the old copy
// or the new one, complete.
//
// Blocking file work: the login page runs it on the background worker.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "core/zipit.h"
#include "platform/runtime/result.h"
#include "platform/runtime/task.h"

namespace vireon {

// Where the harbour instructions are installed under the storage root: the area "Port/" holding
// the one package "Port".
inline constexpr const char* kHarbourRoot = "Port/Port/";

class HarbourContent {
public:
    static constexpr const char* kVersionFile = "version";
    static constexpr const char* kPackageName = "Port";

    // The built-in tree under a resources directory.
    static std::filesystem::path BuiltIn(const std::filesystem::path& resources);
    // The number in a tree's version file; nullopt when missing or not a number.
    static std::optional<long> Version(const std::filesystem::path& tree);
    // Why the device's copy (storage root + "Port/Port/") must be replaced by the built-in one,
    // or "" when it is current.
    static std::string WhyInstall(const std::filesystem::path& builtIn,
                                  const std::string& storageRoot);
    // Installs the built-in copy when WhyInstall says so. Returns whether it installed.
    static Result<bool> InstallIfNeeded(const zipit& zipper, const std::filesystem::path& builtIn,
                                        const std::string& storageRoot);

    // True from the start of InstallBuiltInHarbour's job until its end, so that the harbour
    // screens wait for a copy being installed instead of reading a folder that is being swapped.
    // Any thread.
    static bool Installing() { return installing_.load(); }

private:
    friend Task<> InstallBuiltInHarbour(zipit, std::string, std::string);
    static inline std::atomic<bool> installing_{false};
};

// The login page's task: InstallIfNeeded on the background worker, its outcome logged.
Task<> InstallBuiltInHarbour(zipit zipper, std::string resources, std::string storageRoot);

}  // namespace vireon
