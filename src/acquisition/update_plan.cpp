/*
 * Picks the cheapest way to bring a guide to an offered manifest. FindUpdateSources gathers
 * installed guides with their manifests; PlanUpdate compares the offer with each source, keeps the
 * one that leaves the fewest bytes to fetch, then weighs the objects' cost against the package's
 * size. The functions share no state, but the order of the sources matters: it settles ties.
 */
#include "acquisition/update_plan.h"

#include "acquisition/guide_installer.h"
#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"

namespace vireon {

std::uint64_t UpdatePlan::BytesToFetch() const {
    return way == UpdateWay::Package ? offer.packageSize : delta.fetchedBytes;
}

UpdatePlan PlanUpdate(ManifestOffer offer, std::string serial, std::string mode,
                      const std::vector<UpdateSource>& sources) {
    UpdatePlan plan;
    plan.serial = std::move(serial);
    plan.mode = std::move(mode);
    // The plan without a source: against an empty manifest nothing can be reused, so this is the
    // figure a source has to beat.
    plan.delta = offer.manifest.CompareWith(GuideManifest{});
    for (const UpdateSource& source : sources) {
        ManifestDelta delta = offer.manifest.CompareWith(source.manifest);
        // Strictly fewer bytes, so on a tie the earlier source stays. The second case takes a
        // source that saves no bytes but still has matching files, such as empty ones, and only
        // while none is chosen.
        if (delta.fetchedBytes < plan.delta.fetchedBytes ||
            (plan.sourceDirectory.empty() && !delta.reused.empty() &&
             delta.fetchedBytes == plan.delta.fetchedBytes)) {
            plan.delta = std::move(delta);
            plan.sourceDirectory = source.directory;
        }
    }
    // The reused files come in the manifest's order of files.
    std::size_t next = 0;
    for (const ManifestFile& file : offer.manifest.files) {
        if (next < plan.delta.reused.size() && plan.delta.reused[next].path == file.path) {
            plan.reusedBytes += file.size;
            ++next;
        }
    }
    // Ten objects of 1000 bytes in all cost 1000 + 600 * 10 = 7000, so a package of 7000 bytes is
    // taken and one of 7001 is not.
    std::uint64_t objectsCost =
        plan.delta.fetchedBytes + kObjectRequestOverhead * plan.delta.fetched.size();
    // A package of unknown size (0) is never the cheaper way.
    plan.way = offer.packageSize > 0 && offer.packageSize <= objectsCost ? UpdateWay::Package
                                                                         : UpdateWay::Objects;
    // Moved last, because the manifest and the package size are read from it above.
    plan.offer = std::move(offer);
    return plan;
}

Result<GuideManifest> ReadInstalledManifest(const std::string& guideDirectory) {
    auto text = FileSystem::ReadText(guideDirectory + GuideManifest::kInstalledFileName);
    if (!text)
        return text.status();
    return GuideManifest::FromJson(*text);
}

std::vector<UpdateSource> FindUpdateSources(const std::string& storageRoot, const std::string& mode,
                                            const std::string& serial) {
    std::vector<std::string> directories;
    // The guide the area holds, whatever its serial: an area holds one.
    if (auto dirs = FileSystem::ListDirectories(storageRoot + mode + "/")) {
        for (const auto& dir : *dirs) {
            std::string name = dir.filename().string();
            if (!name.empty() && name.front() != '.')
                directories.push_back(GuideDirectory(storageRoot, mode, name));
        }
    }
    std::string other = mode == "offline" ? "online" : "offline";
    if (FileSystem::IsDirectory(GuideDirectory(storageRoot, other, serial)))
        directories.push_back(GuideDirectory(storageRoot, other, serial));

    std::vector<UpdateSource> sources;
    for (const std::string& directory : directories) {
        // A guide without a manifest is passed over silently; the warning below is for one that
        // exists but does not read.
        if (!FileSystem::Exists(directory + GuideManifest::kInstalledFileName))
            continue;
        Result<GuideManifest> manifest = ReadInstalledManifest(directory);
        if (!manifest) {
            Log::Warn("The manifest of " + directory +
                      " is unreadable, its files are not reused: " + manifest.error());
            continue;
        }
        sources.push_back({directory, std::move(*manifest)});
    }
    return sources;
}

}  // namespace vireon
