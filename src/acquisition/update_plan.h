// How the device brings a guide to the version the guide server offers in its manifest
// ("getManifest/"): which installed guide lends its unchanged files, which objects must be
// fetched, and whether fetching those objects or the whole "release/" package moves fewer
// bytes.
//
// A file can come from any installed guide whose manifest lists the same SHA-256, so the
// candidates are the guide the target area holds (whatever its serial: it is about to be
// replaced) and the copy of the same serial in the other area. The one that leaves the fewest
// bytes to fetch wins. An update fetches each missing object once, however many paths share
// it; the package is taken instead when its size is no more than the objects' bytes with the
// cost of their requests, which is the case for a first install (nothing to reuse, and the
// package's text entries are compressed) and for an update that changes most of the guide.
//
// Plain data and file reads; FindUpdateSources touches the file system and belongs on the
// background worker. Safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/guide_manifest.h"

namespace vireon {

// An installed guide that an update may take files from.
struct UpdateSource {
    // The guide's directory, ending in "/".
    std::string directory;
    GuideManifest manifest;
};

enum class UpdateWay : std::uint8_t {
    Package = 0,  // "release/" + serial, unpacked
    Objects = 1,  // the missing objects, the rest from the source
};

struct UpdatePlan {
    std::string serial;
    // The area the guide goes to: "offline" or "online".
    std::string mode;
    ManifestOffer offer;
    UpdateWay way = UpdateWay::Package;
    // The installed guide whose files are reused, or "" when there is none.
    std::string sourceDirectory;
    // Against the source's manifest (against an empty one without a source).
    ManifestDelta delta;
    std::uint64_t reusedBytes = 0;

    // What the chosen way moves over the network: the objects' bytes or the package's size.
    std::uint64_t BytesToFetch() const;
    // The share of the guide's bytes that changed, for the user: the objects' bytes.
    std::uint64_t ChangedBytes() const { return delta.fetchedBytes; }
};

// The bytes of one object's request and the head of its answer, weighed with the objects'
// bytes against the package: an update of many small files can move more than the package.
inline constexpr std::uint64_t kObjectRequestOverhead = 600;

// The plan for installing `offer` as serial in mode, given the installed guides it may reuse.
UpdatePlan PlanUpdate(ManifestOffer offer, std::string serial, std::string mode,
                      const std::vector<UpdateSource>& sources);

// The installed guides under storageRoot that an update of serial into mode may reuse files
// from, each with the manifest it was installed from; guides without a readable manifest are
// left out (logged). File work.
std::vector<UpdateSource> FindUpdateSources(const std::string& storageRoot, const std::string& mode,
                                            const std::string& serial);

// The manifest kept in an installed guide's directory, when there is one and it reads.
Result<GuideManifest> ReadInstalledManifest(const std::string& guideDirectory);

}  // namespace vireon
