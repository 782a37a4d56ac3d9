// The file work of an update that fetches only what changed, between the download of its
// objects and the installer's swap.
//
// The objects wait in the area's ".staging/.objects/", each named by its SHA-256. They are
// written there by the HTTP client, which resumes a partial one; a kill or a cut connection
// leaves them for the next attempt, which keeps what it can use: a complete object after its
// SHA-256 is checked again, the beginning of a partial one for its resume (CheckStagedObjects).
// The new tree is then built beside them (BuildTreeFromObjects): the objects moved into their
// places, the unchanged files linked from the installed guide, or copied where the file system
// cannot link (another file system, one without hard links).
//
// Blocking file work for the background worker; safe on any thread as long as one update of
// an area runs at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "core/zipit.h"
#include "platform/runtime/result.h"

namespace vireon {

struct UpdatePlan;

// What an earlier attempt left of the plan's objects.
struct StagedObjects {
    // The objects that are complete and whose SHA-256 is right.
    std::set<std::string> complete;
    std::uint64_t completeBytes = 0;
    // The bytes of partial objects, which their downloads continue.
    std::uint64_t partialBytes = 0;
};

// Keeps in objectsDirectory what the plan still needs (complete objects with the right
// SHA-256, partial ones), deletes everything else (other objects, damaged or overlong ones,
// files of an earlier plan), and says what is there.
StagedObjects CheckStagedObjects(const UpdatePlan& plan, const std::filesystem::path& objectsDir);

// Whether the area has room for the update: the bytes still to fetch, plus the reused files'
// bytes when they cannot be linked there (tried with one of them). A refusal's message names
// the missing space as the system does for a full device. `freeSpace` stands in for the file
// system's figure when set (the unpacker's probe, which tests set).
Status CheckRoomForUpdate(const UpdatePlan& plan, const std::filesystem::path& objectsDir,
                          std::uint64_t bytesStillToFetch,
                          const zipit::FreeSpaceProbe& freeSpace = {});

// Builds the plan's tree in `tree` (which must not exist): its directories, each reused file
// from the plan's source, each fetched object from objectsDir. Every file is checked to have
// its manifest size. Fails at the first file that cannot be placed; what was placed stays for
// the caller to remove.
Status BuildTreeFromObjects(const UpdatePlan& plan, const std::filesystem::path& objectsDir,
                            const std::filesystem::path& tree);

// Makes `to` hold the bytes of `from`: a hard link, or a copy where linking fails. True when it
// linked.
Result<bool> LinkOrCopy(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vireon
