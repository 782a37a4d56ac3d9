// Installing a downloaded guide package into an area ("online/" or "offline/" under the
// storage root) without ever leaving the area without a guide: the package is unpacked into a
// staging directory inside the area, and only when that is complete are the area's old guides
// removed and the new one moved into place. A failure on the way leaves the old guide as it
// was and removes the staging directory.
//
// Blocking file work: the login page runs it on the background worker. Touches nothing but
// the file system, so it is safe on any thread as long as one area is installed at a time.
#pragma once

#include <string>

#include "core/zipit.h"
#include "platform/runtime/result.h"

namespace vireon {

class GuideInstaller {
public:
    // The staging directory's name inside an area; never a guide's name, since serials are
    // checked to be plain names that don't start with ".".
    static constexpr const char* kStagingDirectory = ".staging";

    // Unpacks `archive` into `target` (a directory path ending in "/") in place of the guides
    // the area held.
    static Status Install(const zipit& zipper, const std::string& archive,
                          const std::string& target);
    // Removes a directory with everything in it; a missing one is no error.
    static Status DeleteSubDirectories(const std::string& directory);
};

}  // namespace vireon
