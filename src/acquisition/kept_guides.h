// Guides the user keeps on the device. An area holds one guide that an installation replaces,
// and besides it any number of kept guides, which an installation leaves where they are. An
// installation of a kept guide's own serial is its update: it replaces that copy only, and the
// new copy stays kept.
//
// A kept guide is marked by an empty file "<area>/.kept/<serial>", beside the guides and
// outside their trees (a mark inside a tree would count in its size, which is compared with the
// server's). The mark is a file and not a preference on purpose: the preferences store starts
// empty when its file is damaged, and a kept state lost that way would let the next download
// delete every kept guide. The file system that holds the guides holds their marks, so they
// survive together; ".kept" starts with ".", so it is never taken for a guide.
//
// File work only, safe on any thread. A serial that is not a plain name (or starts with ".")
// is never kept and never marked, so no mark reaches outside its area.
#pragma once

#include <set>
#include <string>

#include "platform/runtime/result.h"

namespace vireon {

inline constexpr const char* kKeptGuidesDirectory = ".kept";

// Whether the guide `serial` of `area` (a directory ending in "/") is marked as kept. Deleting
// a guide takes its mark along; a guide removed by other means leaves its mark, and the
// serial's next copy is kept then (erring on the side of keeping). The mark decides alone, not
// the guide's directory, so that an update cut short while the old copy is aside still counts
// as the kept guide's update when it is finished.
bool IsGuideKept(const std::string& area, const std::string& serial);
// Marks or unmarks the installed guide `serial` of `area`. Marking a guide that is not
// installed is refused; unmarking one that is not marked is no error.
Status SetGuideKept(const std::string& area, const std::string& serial, bool kept);
// The serials of the guides of `area` that are there and kept.
std::set<std::string> KeptGuideSerials(const std::string& area);

}  // namespace vireon
