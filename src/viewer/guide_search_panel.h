// The search field of a guide's start page and page screen, and its list of results.
//
// When the screen starts, the guide's index is made current on the background worker (built the
// first time a guide is opened, again after an update changed its pages, and whenever it is
// found damaged or not this guide's); until then the field says so. A search that fails on the
// index (damage the check did not see) has it built again, and the search is answered once it
// is there. Each change of the typed text searches at once, in the same frame, in the
// guide's active language, and shows the best pages as buttons ("SearchResult#i") whose label is
// the page's title and a line of context, the typed words marked in both (bold on a band); a
// hit only in the title shows the page's first line. A press opens the page as a link would
// (its place on the history, the reading position of a page kept for the back step) at the row
// of the first hit; that page marks the words, its field shows what was typed (the results
// closed), and the band offers the previous and next row with a hit. The clear button empties
// the field and takes the marks away.
//
// UI thread only; the index build runs on the background worker and is dropped with the screen.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/task.h"
#include "platform/storage/text_index.h"
#include "platform/ui/component.h"
#include "platform/ui/template.h"

namespace vireon {

class Element;
class FaderManager;
class InputField;
class PageManager;
class Text;

class GuideSearchPanel : public Component {
public:
    InputField* searchInput = nullptr;
    Text* searchPlaceholder = nullptr;
    // Holds the clear button ("ClearSearchClicked"); shown while the field has text.
    Element* searchClear = nullptr;
    // On the page opened from a result: the buttons "PreviousHitClicked" and "NextHitClicked"
    // and between them `hitCountText` ("2 / 5"), to go from one row with a hit to the next.
    Element* hitNavigation = nullptr;
    Text* hitCountText = nullptr;
    // Shown while there is typed text: the status line and the results.
    Element* searchResults = nullptr;
    Element* resultList = nullptr;
    Text* searchStatus = nullptr;
    Template resultTemplate;
    FaderManager* fader = nullptr;
    // On the page screen: the page the results are opened from.
    PageManager* pageManager = nullptr;

    static constexpr std::size_t kMaxResults = 20;

    void Start() override;
    void Update() override;

    bool ready() const { return index_ != nullptr; }
    const std::vector<TextHit>& hits() const { return hits_; }
    void OpenResult(std::size_t index);
    // The back key while the results show: they close and the field keeps its text; they show
    // again when the text changes or the field is pressed again.
    void CloseResults();
    void ClearSearchClicked();
    void PreviousHitClicked() { StepHit(-1); }
    void NextHitClicked() { StepHit(1); }
    // The hit row shown, as an index of the page's hit rows; -1 before the first.
    int currentHit() const { return currentHit_; }

private:
    // Makes the index current on the background worker (built again in any case with
    // `rebuild`), then opens it.
    Task<> PrepareIndex(bool rebuild);
    // After a search failed on the index: a new one is built, once per screen.
    void RebuildIndex();
    void Refresh();
    void ShowStatus(const std::string& text);
    void StepHit(int step);
    void ShowHitNavigation();

    std::string guideDirectory_;
    std::string indexFile_;
    std::unique_ptr<TextIndex> index_;
    bool failed_ = false;
    bool rebuilt_ = false;
    std::string language_;
    std::string shownText_;
    bool shownReady_ = false;
    bool resultsClosed_ = false;
    bool wasFocused_ = false;
    std::vector<TextHit> hits_;
    std::vector<Element*> rows_;
    // The page shows the marks of the search it was opened from.
    bool searchShown_ = false;
    int currentHit_ = -1;
};

}  // namespace vireon
