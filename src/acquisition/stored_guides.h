// The guides stored on the device, as the "MyGuides" screen lists them: the machine guides of
// the "offline" and "online" areas, the general-instructions packages under "General/" and the
// harbour instructions' machine types under "Port/Port/". Finding them and measuring them is
// file work for the background worker; the functions here touch nothing but the file system
// and are safe on any thread (one guide deleted at a time).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/result.h"

namespace vireon {

enum class StoredGuideKind : std::uint8_t {
    Machine = 0,              // "offline/<serial>/" or "online/<serial>/"
    GeneralInstructions = 1,  // "General/<package>/"
    Harbour = 2,              // "Port/Port/<FolderN>/", installed with the app
};

struct StoredGuide {
    StoredGuideKind kind = StoredGuideKind::Machine;
    // "offline", "online", "General" or "Port".
    std::string area;
    // The directory's name: the serial, the package's name, or the harbour folder.
    std::string serial;
    // The guide's directory, ending in "/".
    std::string directory;
    // The start page's "name" in the asked language (or another the package has); "" when no
    // start page can be read.
    std::string name;
    // The bytes of the guide's files (GuideSize::TreeBytes); nullopt when it could not be
    // measured.
    std::optional<std::uintmax_t> bytes;
    // An offline machine guide the user keeps on the device beside the one an installation
    // replaces (kept_guides.h).
    bool kept = false;
};

// Whether the user may keep the guide on the device: a machine guide of the offline area.
bool CanKeepStoredGuide(const StoredGuide& guide);

// Every stored guide under storageRoot (ending in "/"), measured, in the order: offline area,
// online area, general instructions, harbour, each by name. The working directories of an
// installation (names starting with ".") are no guides.
std::vector<StoredGuide> FindStoredGuides(const std::string& storageRoot,
                                          const std::string& language);

// The file of the guide's search index, beside the areas and outside the package tree.
std::string StoredGuideIndexFile(const std::string& storageRoot, const StoredGuide& guide);

// Removes the guide's directory (out of its area with one rename, then deleted), its search
// index and its mark as a kept guide; nothing else. Refused for the harbour instructions (the app
// puts them back at its next start) and while an installation into the guide's area runs.
Status DeleteStoredGuideFiles(const std::string& storageRoot, const StoredGuide& guide);

}  // namespace vireon
