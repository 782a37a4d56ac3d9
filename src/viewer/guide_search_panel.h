// The search field of a guide's start page and page screen, and its list of results.
//
// When the screen starts, the guide's index is made current on the background worker (built the
// first time a guide is opened, again after an update changed its pages, and whenever it is
// found damaged or not this guide's); until then the field says so. A search that fails on the
// index (damage the check did not see) has it built again, and the search is answered once it
// is there. Each change of the typed text searches at once, in the same frame, in the
// guide's active language, and shows the best pages as buttons ("SearchResult#i") whose label is
// the page's title and a line of context with the hit marked. A press opens the page as a link
// would (its place on the history, the reading position of a page kept for the back step) at
// the row of the first hit.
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

private:
    // Makes the index current on the background worker (built again in any case with
    // `rebuild`), then opens it.
    Task<> PrepareIndex(bool rebuild);
    // After a search failed on the index: a new one is built, once per screen.
    void RebuildIndex();
    void Refresh();
    void ShowStatus(const std::string& text);

    std::string guideDirectory_;
    std::string indexFile_;
    std::unique_ptr<TextIndex> index_;
    bool failed_ = false;
    bool rebuilt_ = false;
    std::string language_;
    std::string shownText_;
    bool shownReady_ = false;
    std::vector<TextHit> hits_;
    std::vector<Element*> rows_;
};

}  // namespace vireon
