/*
 * Lists the guides on the device and deletes one together with its kept mark and search index. The
 * listing goes by the directory layout: each directory of an area whose name does not start with a
 * dot becomes a StoredGuide, with its name, size and kept state read from disk at that moment. The
 * deletion takes such an entry and finds the guide again from its kind, area and serial. Harbour
 * instructions are listed, but their deletion is refused.
 */
#include "acquisition/stored_guides.h"

#include <algorithm>
#include <filesystem>

#include "acquisition/guide_installer.h"
#include "acquisition/harbour_content.h"
#include "acquisition/kept_guides.h"
#include "core/model/guide_size.h"
#include "platform/storage/file_system.h"
#include "viewer/guide_search.h"
#include "viewer/model/package_records.h"

namespace vireon {

namespace fsys = std::filesystem;

namespace {

// The start page's machine name: the asked language first, then the package's others by name.
std::string MachineName(const std::string& directory, const std::string& language) {
    // The asked language can appear a second time among the others; that only repeats a read that
    // gave no name.
    std::vector<std::string> languages;
    // The language becomes part of a path below, so one that is not a plain name is left out.
    if (FileSystem::IsSafePathSegment(language))
        languages.push_back(language);
    if (auto dirs = FileSystem::ListDirectories(directory + "pages/")) {
        std::vector<std::string> others;
        for (const auto& dir : *dirs)
            others.push_back(dir.filename().string());
        std::sort(others.begin(), others.end());
        languages.insert(languages.end(), others.begin(), others.end());
    }
    for (const std::string& lang : languages) {
        auto text = FileSystem::ReadText(directory + "pages/" + lang + "/info.text");
        if (!text)
            continue;
        // Text that cannot be parsed, or an empty name, moves on to the next language; the result
        // is "" when none gives a name.
        auto info = PackageRecords::ReadStartPageInfo(*text);
        if (info && !info->name.empty())
            return info->name;
    }
    return "";
}

void AddGuidesOf(std::vector<StoredGuide>& guides, StoredGuideKind kind, const std::string& area,
                 const std::string& areaDirectory, const std::string& language) {
    auto dirs = FileSystem::ListDirectories(areaDirectory);
    if (!dirs)
        return;
    std::vector<std::string> names;
    for (const auto& dir : *dirs) {
        std::string name = dir.filename().string();
        if (!name.empty() && name.front() != '.')
            names.push_back(name);
    }
    // Sorted as text, so "10" comes before "9".
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        StoredGuide guide;
        guide.kind = kind;
        guide.area = area;
        guide.serial = name;
        guide.directory = areaDirectory + name + "/";
        guide.name = MachineName(guide.directory, language);
        // A guide whose size cannot be read is still listed, with the default value of bytes.
        if (auto bytes = GuideSize::TreeBytes(guide.directory))
            guide.bytes = *bytes;
        // Needs kind and area, which are set above. The mark is looked up only where a guide can
        // be kept, so a mark file in another area has no effect.
        guide.kept = CanKeepStoredGuide(guide) && IsGuideKept(areaDirectory, name);
        guides.push_back(std::move(guide));
    }
}

// The directory that holds the guide's area.
std::string AreaDirectory(const std::string& storageRoot, const StoredGuide& guide) {
    // The harbour's area is named "Port", but its folders lie one level deeper: a root of "/data/"
    // gives "/data/Port/Port/", while an offline guide gives "/data/offline/".
    if (guide.kind == StoredGuideKind::Harbour)
        return storageRoot + kHarbourRoot;
    return storageRoot + guide.area + "/";
}

}  // namespace

// Listing and deletion both ask this, so marks are read and removed under the same rule.
bool CanKeepStoredGuide(const StoredGuide& guide) {
    return guide.kind == StoredGuideKind::Machine && guide.area == "offline";
}

std::vector<StoredGuide> FindStoredGuides(const std::string& storageRoot,
                                          const std::string& language) {
    std::vector<StoredGuide> guides;
    // The areas keep this fixed order in the result, with general instructions and harbour after
    // them; names are sorted only within an area.
    for (const char* area : {"offline", "online"}) {
        AddGuidesOf(guides, StoredGuideKind::Machine, area, storageRoot + area + "/", language);
    }
    AddGuidesOf(guides, StoredGuideKind::GeneralInstructions, "General", storageRoot + "General/",
                language);
    AddGuidesOf(guides, StoredGuideKind::Harbour, "Port", storageRoot + kHarbourRoot, language);
    return guides;
}

std::string StoredGuideIndexFile(const std::string& storageRoot, const StoredGuide& guide) {
    // Goes by the entry's directory, while the deletion goes by its area and serial, so an entry's
    // fields must all describe the same guide.
    return SearchIndexPath(storageRoot, guide.directory).string();
}

Status DeleteStoredGuideFiles(const std::string& storageRoot, const StoredGuide& guide) {
    if (guide.kind == StoredGuideKind::Harbour)
        return Status::Error("the harbour instructions come with the app");
    if (!FileSystem::IsSafePathSegment(guide.serial) || guide.serial.front() == '.')
        return Status::Error("not a guide's name: " + guide.serial);
    // Out of the area in one rename first, so that a kill part-way never leaves half a guide
    // that is still listed and opens with pages missing.
    if (auto status = GuideInstaller::RemoveGuide(AreaDirectory(storageRoot, guide), guide.serial);
        !status)
        return status;
    // A mark left behind would keep the serial's next download.
    if (CanKeepStoredGuide(guide)) {
        // Comes after the removal, so that a guide that could not be removed is still kept.
        if (auto unmarked = SetGuideKept(AreaDirectory(storageRoot, guide), guide.serial, false);
            !unmarked)
            return unmarked;
    }
    std::error_code ec;
    // An index that does not exist is no error. When this step fails, the guide and its mark are
    // already gone although an error is returned.
    fsys::remove(StoredGuideIndexFile(storageRoot, guide), ec);
    if (ec)
        return Status::Error("Cannot delete the search index of " + guide.serial + ": " +
                             ec.message());
    return Status::Ok();
}

}  // namespace vireon
