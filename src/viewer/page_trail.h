// Where a page is in its guide, as the page header shows it: the section and the titles of the
// pages the user came through to reach it ("Fast guide › Daily checks"), each a way back.
//
// The pages come from the page history: every page id above the topmost "StartPage" entry was
// left by a link for the next. The first of them, when it is a section's first page, stands
// for the section and is named as the start page names that section; otherwise the section
// (the one the page was opened in, or the one it is the first page of) comes first and leads
// back to the start page. Pages of a screen without the start page in its history (harbour
// instructions) have no trail.
//
// Plain functions over the package files; any thread.
#pragma once

#include <string>
#include <vector>

#include "viewer/model/package_records.h"

namespace vireon {

struct TrailPart {
    std::string text;
    // How many back steps from the page shown lead to this part.
    int backSteps = 0;
    bool operator==(const TrailPart&) const = default;
};

// `history` is the page history from bottom to top while `page` shows; `section` is the section
// the page was opened in (1 to 4), 0 when not known.
std::vector<TrailPart> PageTrail(const std::vector<std::string>& history, const std::string& page,
                                 int section, const std::string& guideDirectory,
                                 const std::string& language);

// The section of the page shown: the section whose first page begins its way from the start
// page (the page itself when it was opened there), else `section`, the one it was opened in.
int SectionOfTrail(const std::vector<std::string>& history, const std::string& page, int section,
                   const StartPageInfo* info);

// Which parts a trail of parts `widths` wide shows in `available`, with `separator` between
// two parts and an ellipsis `ellipsis` wide: all of them when they fit; otherwise the first,
// the ellipsis (-1) and as many of the last as fit, at least the last one.
std::vector<int> ElideTrail(const std::vector<float>& widths, float separator, float ellipsis,
                            float available);

// The widths the shown parts get so that, with `fixed` for what stands between them, they fit
// `available`: as they are when they fit, else the widest cut down to one common width (their
// labels then shrink their text), the narrower ones as they are.
std::vector<float> FitTrailWidths(const std::vector<float>& widths, float fixed, float available);

}  // namespace vireon
