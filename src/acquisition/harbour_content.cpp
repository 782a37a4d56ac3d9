/*
 * Brings the harbour instructions from the app's resources into the storage root when the device's
 * copy is absent, older, or different in its files. WhyInstall decides by the version files first
 * and by names and sizes second; InstallIfNeeded then packs the built-in tree into an archive and
 * hands it to GuideInstaller, so this content goes through the same staging and swap as a
 * downloaded guide. InstallBuiltInHarbour runs that on the background worker and logs the outcome,
 * with installing_ set meanwhile.
 */
#include "acquisition/harbour_content.h"

#include <charconv>

#include "acquisition/guide_installer.h"
#include "platform/archive/zip_writer.h"
#include "platform/runtime/background.h"
#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"

namespace vireon {

namespace fsys = std::filesystem;

namespace {

// The names and sizes of a tree's files, which is what a copy must match.
std::optional<std::vector<std::pair<std::string, std::uintmax_t>>> Files(const fsys::path& tree) {
    auto listing = ZipWriter::ListTree(tree);
    if (!listing)
        return std::nullopt;
    std::vector<std::pair<std::string, std::uintmax_t>> files;
    for (const TreeFile& file : listing->files)
        files.emplace_back(file.name, file.size);
    return files;
}

}  // namespace

fsys::path HarbourContent::BuiltIn(const fsys::path& resources) {
    return resources / "harbour" / kPackageName;
}

std::optional<long> HarbourContent::Version(const fsys::path& tree) {
    auto text = FileSystem::ReadText(tree / kVersionFile);
    if (!text)
        return std::nullopt;
    std::string digits = *text;
    while (!digits.empty() &&
           (digits.back() == '\n' || digits.back() == '\r' || digits.back() == ' '))
        digits.pop_back();
    long value = 0;
    // The whole text must be one number that fits: "12\n" gives 12 after the trimming, while
    // "12a", " 12", an empty file and an overflow give nothing.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
        return std::nullopt;
    return value;
}

std::string HarbourContent::WhyInstall(const fsys::path& builtIn, const std::string& storageRoot) {
    // The package name serves as the area and as the serial inside it, so it stands twice in the
    // path.
    fsys::path installed = fsys::path(storageRoot) / kPackageName / kPackageName;
    std::optional<long> builtInVersion = Version(builtIn);
    if (!builtInVersion)
        return "";  // nothing usable to install
    std::optional<long> installedVersion = Version(installed);
    if (!installedVersion)
        return "no harbour instructions on the device";
    if (*installedVersion < *builtInVersion)
        return "the device's harbour instructions are older (" + std::to_string(*installedVersion) +
               " < " + std::to_string(*builtInVersion) + ")";
    // At equal versions a missing file or another size brings a new installation. A tree that
    // can't be listed compares as no value, so it differs from one that can. A newer copy on the
    // device is kept: 5 against a built-in 4 falls through.
    if (*installedVersion == *builtInVersion && Files(installed) != Files(builtIn))
        return "the device's harbour instructions are incomplete or changed";
    return "";
}

Result<bool> HarbourContent::InstallIfNeeded(const zipit& zipper, const fsys::path& builtIn,
                                             const std::string& storageRoot) {
    if (WhyInstall(builtIn, storageRoot).empty())
        return false;
    // Joined as text, so storageRoot has to end in "/", as the area does for the installer.
    std::string area = storageRoot + kPackageName + "/";
    if (auto s = FileSystem::CreateDirectories(area); !s)
        return Result<bool>(s);
    // The archive lies inside the area under a working name, out of the way of the guides'
    // downloads, and is removed whatever happens.
    std::string archive = area + ".built-in.zip";
    // Kept instead of returned, so that a failed packing also reaches the removal below.
    Status installed = Status::Ok();
    if (auto packed = ZipWriter::PackDirectory(builtIn, kPackageName, archive); !packed) {
        installed = packed.status();
    } else {
        installed = GuideInstaller::Install(zipper, archive, area, kPackageName);
    }
    std::error_code ignored;
    fsys::remove(archive, ignored);
    if (!installed)
        return Result<bool>(installed);
    return true;
}

Task<> InstallBuiltInHarbour(zipit zipper, std::string resources, std::string storageRoot) {
    fsys::path builtIn = HarbourContent::BuiltIn(resources);
    // The flag is cleared by the job itself, so it clears also when the login page (and with it
    // this task) is gone before the job ends.
    HarbourContent::installing_ = true;
    Pending<Result<bool>> job = RunInBackground<Result<bool>>([zipper, builtIn, storageRoot] {
        Result<bool> installed = HarbourContent::InstallIfNeeded(zipper, builtIn, storageRoot);
        HarbourContent::installing_ = false;
        return installed;
    });
    Result<bool> installed = co_await job;
    if (!installed)
        Log::Error("Cannot install the harbour instructions: " + installed.error());
    else if (*installed)
        Log::Info("Harbour instructions installed, version " +
                  std::to_string(HarbourContent::Version(builtIn).value_or(0)));
}

}  // namespace vireon
