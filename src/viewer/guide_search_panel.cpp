#include "viewer/guide_search_panel.h"

#include "core/fader_manager.h"
#include "core/localized.h"
#include "core/static_variables.h"
#include "platform/runtime/background.h"
#include "platform/runtime/log.h"
#include "platform/text/search_folding.h"
#include "platform/ui/element.h"
#include "platform/ui/graphics.h"
#include "platform/ui/widgets.h"
#include "viewer/guide_search.h"
#include "viewer/page_manager.h"

namespace vireon {

namespace {

std::vector<TextMark> Marks(const SearchLine& line) {
    std::vector<TextMark> marks;
    for (const auto& [start, length] : line.marks)
        marks.push_back({start, length});
    return marks;
}

}  // namespace

void GuideSearchPanel::Start() {
    using SV = StaticVariables;
    language_ = SV::currentLanguage.value_or("");
    if (searchPlaceholder) {
        searchPlaceholder->text =
            ByLanguage(language_, "Hae ohjeesta", "Sök i instruktionerna", "Search this guide");
    }
    if (searchResults) {
        searchResults->SetActive(false);
    }
    std::string guide = SV::currentPath.value_or("");
    std::string root = SV::storagePath.value_or("");
    if (guide.empty() || root.empty()) {
        failed_ = true;
        return;
    }
    guideDirectory_ = guide;
    indexFile_ = SearchIndexPath(root, guide).string();
    StartTask(PrepareIndex(false));
    // The page opened from a result: its field shows what was typed, the results closed so
    // that the page shows, with the way from hit to hit.
    if (pageManager && SV::pageSearch && SV::pageSearchPage &&
        *SV::pageSearchPage == pageManager->targetPage && searchInput) {
        searchInput->SetText(*SV::pageSearch);
        shownText_ = *SV::pageSearch;
        resultsClosed_ = true;
        // The row the page opened at; opened at its top (a hit in the title), no row yet.
        const std::vector<int>& rows = pageManager->hitRows();
        const int opened = pageManager->openedAtRow();
        searchShown_ = true;
        currentHit_ = -1;
        for (std::size_t i = 0; i < rows.size() && opened >= 0; ++i) {
            if (rows[i] >= opened) {
                currentHit_ = static_cast<int>(i);
                break;
            }
        }
    }
    ShowHitNavigation();
}

void GuideSearchPanel::ShowHitNavigation() {
    const bool shown = pageManager && searchShown_ && !pageManager->hitRows().empty();
    if (hitNavigation)
        hitNavigation->SetActive(shown);
    if (hitCountText && shown)
        hitCountText->text = (currentHit_ >= 0 ? std::to_string(currentHit_ + 1) : "–") + " / " +
                             std::to_string(pageManager->hitRows().size());
    if (searchClear)
        searchClear->SetActive(searchInput && !searchInput->text().empty());
}

void GuideSearchPanel::StepHit(int step) {
    if (!pageManager || !searchShown_ || pageManager->hitRows().empty())
        return;
    const int count = static_cast<int>(pageManager->hitRows().size());
    // From no row yet, forward is the first and back the last.
    if (currentHit_ < 0)
        currentHit_ = step > 0 ? -1 : 0;
    currentHit_ = ((currentHit_ + step) % count + count) % count;
    pageManager->ShowRow(pageManager->hitRows()[static_cast<std::size_t>(currentHit_)]);
    ShowHitNavigation();
}

void GuideSearchPanel::ClearSearchClicked() {
    using SV = StaticVariables;
    if (searchInput)
        searchInput->SetText("");
    SV::pageSearch.reset();
    SV::pageSearchPage.reset();
    if (pageManager)
        pageManager->ShowSearch("");
    currentHit_ = -1;
    searchShown_ = false;
    ShowHitNavigation();
}

Task<> GuideSearchPanel::PrepareIndex(bool rebuild) {
    Pending<Status> built =
        RunInBackground<Status>([guide = guideDirectory_, file = indexFile_, rebuild] {
            return EnsureGuideIndex(guide, file, rebuild);
        });
    Status status = co_await built;
    if (!status) {
        failed_ = true;
        co_return;
    }
    auto opened = TextIndex::Open(indexFile_);
    if (!opened) {
        Log::Error("Search index unreadable: " + opened.error());
        failed_ = true;
        co_return;
    }
    index_ = std::move(opened).value();
}

void GuideSearchPanel::RebuildIndex() {
    index_.reset();
    // One new index per screen: an index that fails again as soon as it is built would only
    // be built again and again.
    if (rebuilt_) {
        failed_ = true;
        return;
    }
    rebuilt_ = true;
    StartTask(PrepareIndex(true));
}

void GuideSearchPanel::Update() {
    if (!searchInput) {
        return;
    }
    // A press on the field shows results closed by the back key again.
    const bool focused = searchInput->focused();
    if (focused && !wasFocused_ && resultsClosed_) {
        resultsClosed_ = false;
        Refresh();
    }
    wasFocused_ = focused;
    // Each key is answered in the frame it arrives; an index that becomes ready answers what
    // was typed while it was built.
    if (searchInput->text() != shownText_ || ready() != shownReady_) {
        if (searchInput->text() != shownText_)
            resultsClosed_ = false;
        shownText_ = searchInput->text();
        shownReady_ = ready();
        Refresh();
        // An emptied field takes the page's marks away, as the clear button does.
        if (shownText_.empty() && searchShown_)
            ClearSearchClicked();
        ShowHitNavigation();
    }
}

void GuideSearchPanel::CloseResults() {
    resultsClosed_ = true;
    if (searchResults)
        searchResults->SetActive(false);
    if (searchInput && searchInput->focused())
        searchInput->EndEdit();
    wasFocused_ = false;
}

void GuideSearchPanel::ShowStatus(const std::string& text) {
    if (searchStatus) {
        searchStatus->text = text;
        searchStatus->element().SetActive(!text.empty());
    }
}

void GuideSearchPanel::Refresh() {
    hits_.clear();
    std::vector<std::string> words = SearchWords(shownText_);
    if (searchResults) {
        searchResults->SetActive(!words.empty() && !resultsClosed_);
    }
    if (!words.empty() && ready()) {
        auto found = index_->Search(language_, words, kMaxResults);
        if (!found) {
            // The index was damaged after it was checked, or where the check does not look.
            Log::Error("Search failed: " + found.error());
            RebuildIndex();
        } else {
            hits_ = std::move(found).value();
        }
    }
    if (!words.empty()) {
        if (failed_) {
            ShowStatus(ByLanguage(language_, "Haku ei ole käytettävissä.",
                                  "Sökningen är inte tillgänglig.", "Search is not available."));
        } else if (!ready()) {
            ShowStatus(ByLanguage(language_, "Hakua valmistellaan…", "Sökningen förbereds…",
                                  "Preparing search…"));
        } else {
            bool longEnough = false;
            for (const std::string& word : words) {
                longEnough = longEnough || word.size() >= 3;
            }
            if (!longEnough) {
                ShowStatus(ByLanguage(language_, "Kirjoita vähintään 3 merkkiä.",
                                      "Skriv minst 3 tecken.", "Type at least 3 letters."));
            } else if (hits_.empty()) {
                ShowStatus(ByLanguage(language_, "Ei osumia.", "Inga träffar.", "No matches."));
            } else {
                ShowStatus("");
            }
        }
    }
    if (!resultList || !resultTemplate) {
        return;
    }
    // The rows are made once and reused, so the n-th result is always "SearchResult#n".
    while (rows_.size() < hits_.size()) {
        Element& row = Instantiate(resultTemplate, *resultList);
        std::size_t index = rows_.size();
        if (auto* button = row.Get<Button>()) {
            button->AddListener(
                Callback(*this, [index](GuideSearchPanel& panel) { panel.OpenResult(index); }));
        }
        rows_.push_back(&row);
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        bool shown = i < hits_.size();
        rows_[i]->SetActive(shown);
        if (!shown) {
            continue;
        }
        const TextHit& hit = hits_[i];
        Element* title = rows_[i]->Find("SearchResultTitle");
        Element* context = rows_[i]->Find("SearchResultContext");
        if (Text* label = title ? title->Get<Text>() : nullptr) {
            label->text = hit.title.empty() ? hit.document : hit.title;
            label->marks = Marks({label->text, FindSearchWords(label->text, words)});
        }
        if (Text* label = context ? context->Get<Text>() : nullptr) {
            SearchLine line;
            if (hit.part != TextIndex::kTitlePart) {
                line = SearchContextLine(hit, words, 100);
            } else {
                // A hit only in the title: the page's first line says what the page is about.
                // The index keeps the page's texts, so no page file is read for it.
                auto parts = index_->PartsOf(language_, hit.document);
                for (const auto& [part, text] : parts ? *parts : TextIndex::Parts{}) {
                    if (part != TextIndex::kTitlePart && !text.empty()) {
                        line = SearchFirstLine(text, words, 100);
                        break;
                    }
                }
            }
            label->text = line.text;
            label->marks = Marks(line);
        }
    }
}

void GuideSearchPanel::OpenResult(std::size_t index) {
    using SV = StaticVariables;
    if (index >= hits_.size()) {
        return;
    }
    const TextHit& hit = hits_[index];
    Log::Info("Search result opened: " + hit.document);
    if (pageManager) {
        // From a page, as its links do: the page goes on the history with its position.
        SV::pageHistory.push(SV::nextPage.value_or(""));
        pageManager->GetScrollPosition();
        SV::guideDepth += 1;
    } else {
        SV::pageHistory.push("StartPage");
        // A page found from the start page is in no section the user chose.
        SV::pageSection = 0;
    }
    SV::nextPage = hit.document;
    SV::openAtRow = hit.part == TextIndex::kTitlePart ? -1 : hit.part;
    SV::openAtOffset = -1;
    // The page marks what was typed.
    SV::pageSearch = shownText_;
    SV::pageSearchPage = hit.document;
    if (fader) {
        fader->LoadScene("PageTemplate");
    }
}

}  // namespace vireon
