// The search band of the reading screens and its results, built for GuideSearchPanel: the field
// "searchInput" on a band of the header's colour, and below it, over the screen's body while
// something is typed, the status line "searchStatus" and the results "SearchResult#i".
#pragma once

#include "platform/ui/element.h"

namespace vireon {

class FaderManager;
class GuideSearchPanel;
class PageManager;

namespace ui {

inline constexpr float kSearchBandHeight = 130;

// `top`: where the band begins (below the header). The field keeps to the column the search
// is about: `sideMargin` from the screen's sides, at most `columnWidth` wide, centred, as the
// body's column is laid out. Add it after the screen's body and before the overlays (dialogs,
// notification box, fader), so the results cover the body and the rest covers them.
GuideSearchPanel& SearchPanel(Element& root, float top, FaderManager* fader,
                              PageManager* pageManager, float columnWidth, float sideMargin);

}  // namespace ui
}  // namespace vireon
