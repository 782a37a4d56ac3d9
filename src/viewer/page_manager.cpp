#include "viewer/page_manager.h"

#include <algorithm>
#include <cstdio>

#include "core/back_actions.h"
#include "core/fader_manager.h"
#include "core/localized.h"
#include "core/static_string_setter_script.h"
#include "core/static_variables.h"
#include "platform/runtime/log.h"
#include "platform/text/search_folding.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/widgets.h"
#include "viewer/package_paths.h"
#include "viewer/package_pictures.h"
#include "viewer/page_component_setup.h"
#include "viewer/reading_position.h"

namespace vireon {

namespace {

// The places of the words in a label's text, as the label marks them.
std::vector<TextMark> Marks(const std::string& text, const std::vector<std::string>& words) {
    std::vector<TextMark> marks;
    for (const auto& [start, length] : FindSearchWords(text, words))
        marks.push_back({start, length});
    return marks;
}

std::string FormatNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The address a row's picture loads from, and the one its failure names (also for a name that
// is refused because it would leave the package).
struct PictureSource {
    std::string url;
    std::string shown;
};

PictureSource SourceOf(const RowComponent& component) {
    const std::string root = StaticVariables::currentPath.value_or("");
    const std::string& name = component.settings.imagename;
    return {package_paths::PictureUrl(root, name), "file://" + root + "images/" + name};
}

}  // namespace

void PageManager::Awake() {
    using SV = StaticVariables;
    targetPage = SV::nextPage.value_or("");
    // Messages of this screen (a video that is not on the device) show in its own box.
    if (auto* loop = FrameLoop::Current())
        SV::notificationBox = loop->Find("NotificationBox");
    const std::string root = SV::currentPath.value_or("");
    const std::string language = SV::currentLanguage.value_or("");
    auto file = package_paths::FindPageFile(root, language, targetPage);
    if (machineText)
        machineText->text = SV::currentMachineName.value_or("");
    if (!file) {
        // Also a name that would lead out of the package ("../x"): no such page in the guide.
        if (headerTitle)
            headerTitle->text = kMissingPageTitle;
        Log::Info("Page not found: " + targetPage);
        notice_ = Notice::Missing;
        return;
    }
    if (auto size = PackageRecords::TooLarge(*file)) {
        Log::Error("Page refused: " + *file + " is " + std::to_string(*size) + " bytes, at most " +
                   std::to_string(PackageLimits::kFileBytes));
        notice_ = Notice::TooLarge;
        return;
    }
    auto text = PackageRecords::LoadText(*file);
    if (!text) {
        Log::Error("Page unreadable: " + text.error());
        notice_ = Notice::Damaged;
        return;
    }
    auto page = PackageRecords::ReadDynamicPage(*text);
    if (!page) {
        Log::Error("Page unreadable: " + *file + ": " + page.error());
        notice_ = Notice::Damaged;
        return;
    }
    _page = std::move(*page);
    const RecordCuts& cuts = _page->cuts;
    if (cuts.Any()) {
        Log::Warn("Page cut to the limits: " + *file + ": " + std::to_string(cuts.itemsKept) +
                  " of " + std::to_string(cuts.itemsInFile) + " rows, " +
                  std::to_string(cuts.componentsLeftOut) + " components left out, " +
                  std::to_string(cuts.textsCut) + " texts shortened");
        notice_ = cuts.ItemsLeftOut() > 0 ? Notice::RowsLeftOut : Notice::TextsCut;
    }
}

std::string PageManager::NoticeText() const {
    const std::string language = StaticVariables::currentLanguage.value_or("");
    switch (notice_) {
        case Notice::None:
            return "";
        case Notice::Missing:
            return ByLanguage(language, "Tätä sivua ei löydy ohjeesta.",
                              "Sidan finns inte i instruktionerna.",
                              "This page is not in the guide.");
        case Notice::Damaged:
            return ByLanguage(language, "Sivua ei voi näyttää: sen tiedosto on vioittunut.",
                              "Sidan kan inte visas: filen är skadad.",
                              "This page cannot be shown: its file is damaged.");
        case Notice::TooLarge:
            return ByLanguage(language, "Sivu on liian suuri näytettäväksi.",
                              "Sidan är för stor för att visas.",
                              "This page is too large to show.");
        case Notice::RowsLeftOut: {
            const std::string kept = std::to_string(_page->cuts.itemsKept);
            const std::string all = std::to_string(_page->cuts.itemsInFile);
            if (language == "fi")
                return "Sivu on pidempi kuin sovellus näyttää: näytetään " + kept + " riviä " +
                       all + " rivistä.";
            if (language == "sv")
                return "Sidan är längre än appen visar: " + kept + " av " + all + " rader visas.";
            return "This page is longer than the app shows: " + kept + " of its " + all +
                   " rows are shown.";
        }
        case Notice::TextsCut:
            return ByLanguage(language,
                              "Osa sivun teksteistä on liian pitkiä ja näytetään lyhennettyinä.",
                              "Några texter på sidan är för långa och visas förkortade.",
                              "Some texts of this page are too long and are shown shortened.");
    }
    return "";
}

void PageManager::ShowNotice() {
    const std::string text = NoticeText();
    if (text.empty() || !contentParent || !noticeTemplate)
        return;
    Element& notice = Instantiate(noticeTemplate, *contentParent);
    notice.rect().scale = {1, 1};
    if (Text* label = notice.GetInChildren<Text>())
        label->text = text;
}

void PageManager::Start() {
    using SV = StaticVariables;
    openAtRow_ = SV::openAtRow;
    openedAtRow_ = openAtRow_;
    openAtOffset_ = SV::openAtOffset;
    SV::openAtRow = -1;
    SV::openAtOffset = -1;
    // A page reached by going back returns to where the user left it; one reached forward
    // (a section, a link, a search hit on its title) opens at its top, whatever the page
    // before it was scrolled to. A search hit's row and a resumed position come first.
    historyDepth_ = SV::pageHistory.size();
    std::optional<float> place = TakePagePlace(historyDepth_, targetPage);
    if (place && openAtRow_ < 0 && openAtOffset_ < 0)
        openAtOffset_ = *place;
    // No automatic scroll towards the place of another page.
    scrollPositionSet = true;
    if (_page) {
        readingKey_ = ReadingGuideKey(SV::storagePath.value_or(""), SV::currentPath.value_or(""));
    }
    ShowPageMarks();
    ShowNotice();
    StartRows();
    // The marks of the search this page was opened from; any other page shows none.
    if (SV::pageSearchPage && *SV::pageSearchPage == targetPage && SV::pageSearch) {
        ShowSearch(*SV::pageSearch);
    } else {
        SV::pageSearch.reset();
        SV::pageSearchPage.reset();
    }
}

void PageManager::ShowSearch(const std::string& typed) {
    searchWords_ = SearchWords(typed);
    hitRows_.clear();
    if (_page && !searchWords_.empty()) {
        for (std::size_t r = 0; r < _page->rows.size(); ++r) {
            for (const RowComponent& component : _page->rows[r].components) {
                if (!FindSearchWords(component.content, searchWords_).empty()) {
                    hitRows_.push_back(static_cast<int>(r));
                    break;
                }
            }
        }
    }
    if (headerTitle)
        headerTitle->marks = Marks(headerTitle->text, searchWords_);
    for (const auto& [index, element] : rowElements_) {
        if (auto* setup = element->Get<PageComponentSetup>())
            MarkRow(setup);
    }
}

void PageManager::MarkRow(PageComponentSetup* setup) {
    if (!setup)
        return;
    for (Text* label : {setup->_text, setup->_text2}) {
        if (label)
            label->marks = Marks(label->text, searchWords_);
    }
}

void PageManager::ShowRow(int row) {
    openAtRow_ = row;
    openAtOffset_ = -1;
    openingMoves_ = kNotPlaced;
    ApplyOpeningPosition();
}

void PageManager::ApplyOpeningPosition() {
    if (!scrollView || (openAtRow_ < 0 && openAtOffset_ < 0)) {
        return;
    }
    // Once the user scrolls, the page is theirs: it is no longer held at its opening place
    // while its rows and pictures arrive.
    if (openingMoves_ != scrollView->userMoves()) {
        if (openingMoves_ != kNotPlaced) {
            openAtRow_ = -1;
            openAtOffset_ = -1;
            return;
        }
        openingMoves_ = scrollView->userMoves();
    }
    float target = openAtOffset_;
    if (openAtRow_ >= 0 && scrollContent) {
        // The first row at or after the hit's row that is shown (empty rows have none).
        for (const auto& [index, element] : rowElements_) {
            if (index >= openAtRow_) {
                target = element->WorldRect().y - scrollContent->WorldRect().y;
                break;
            }
        }
    }
    if (target >= 0) {
        scrollView->SetOffset(std::min(target, scrollView->MaxOffset()));
    }
    if (contentUpdated_ && picturesLoading_ == 0 && !building()) {
        openAtRow_ = -1;
        openAtOffset_ = -1;
    }
}

void PageManager::KeepReadingPosition() {
    if (readingKey_.empty() || !_page) {
        return;
    }
    auto* loop = FrameLoop::Current();
    double time = loop ? loop->clock().Now() : 0.0;
    float offset = ScrollPosition();
    // Twice a second at most; the store commits at the end of the frame.
    if (offset == keptOffset_ || time - keptAt_ < 0.5) {
        return;
    }
    keptOffset_ = offset;
    keptAt_ = time;
    SaveReadingPosition(readingKey_, ReadingPosition{targetPage, _page->title, offset});
}

void PageManager::ShowPageMarks() {
    using SV = StaticVariables;
    std::vector<std::string> history;
    for (auto copy = SV::pageHistory; !copy.empty(); copy.pop())
        history.push_back(copy.top());
    std::reverse(history.begin(), history.end());
    const bool guidePage =
        _page && std::find(history.begin(), history.end(), "StartPage") != history.end();
    if (bookmarkOn && bookmarkOn->parent())
        bookmarkOn->parent()->SetActive(guidePage);
    if (!guidePage)
        return;
    const std::string root = SV::currentPath.value_or("");
    const std::string language = SV::currentLanguage.value_or("");
    std::optional<StartPageInfo> info = ReadStartPage(root, language);
    const int section =
        SectionOfTrail(history, targetPage, SV::pageSection, info ? &*info : nullptr);
    mark_ = {targetPage, _page->title, section};
    PageMarks marks = LoadPageMarks(readingKey_);
    NoteRecentPage(marks.recent, mark_);
    SaveRecentPages(readingKey_, marks.recent);
    bookmarked_ = IsBookmarked(marks.bookmarks, targetPage);
    ShowBookmarkState();

    trail_ = PageTrail(history, targetPage, section, root, language);
    if (!pageTrail || !trailPartTemplate || !trailTextTemplate)
        return;
    // In order: part 0, separator 0, the ellipsis, part 1, separator 1, part 2 ...
    for (std::size_t i = 0; i < trail_.size(); ++i) {
        if (i == 1) {
            trailEllipsis_ = &Instantiate(trailTextTemplate, *pageTrail);
            trailEllipsis_->SetName("TrailEllipsis");
            if (Text* label = trailEllipsis_->GetInChildren<Text>())
                label->text = kTrailEllipsis;
        }
        Element& part = Instantiate(trailPartTemplate, *pageTrail);
        if (Text* label = part.GetInChildren<Text>())
            label->text = trail_[i].text;
        if (auto* button = part.Get<Button>()) {
            const int index = static_cast<int>(i);
            button->AddListener(
                Callback(*this, [index](PageManager& m) { m.TrailPartClicked(index); }));
        }
        trailParts_.push_back(&part);
        if (i + 1 < trail_.size()) {
            Element& separator = Instantiate(trailTextTemplate, *pageTrail);
            separator.SetName("TrailSeparator#" + std::to_string(i));
            if (Text* label = separator.GetInChildren<Text>())
                label->text = kTrailSeparator;
            trailSeparators_.push_back(&separator);
        }
    }
    LayoutTrail();
}

void PageManager::LayoutTrail() {
    if (!pageTrail || trailParts_.empty())
        return;
    float available = pageTrail->Size().x;
    if (auto* group = pageTrail->Get<HorizontalLayoutGroup>())
        available -= group->padding.left + group->padding.right;
    // The screen is laid out before its start step, so the row's width is known from the first
    // frame; a row not laid out (no width) waits.
    if (available <= 0 || available == trailWidth_)
        return;
    trailWidth_ = available;
    const float spacing = pageTrail->Get<HorizontalLayoutGroup>()
                              ? pageTrail->Get<HorizontalLayoutGroup>()->spacing
                              : 0.f;
    std::vector<float> widths;
    for (Element* part : trailParts_) {
        // Measured at their own size: a width given at an earlier layout is taken back first.
        if (auto* size = part->Get<LayoutElement>())
            size->preferredWidth = -1;
        widths.push_back(PreferredWidth(*part));
    }
    const float separator =
        trailSeparators_.empty() ? 0.f : PreferredWidth(*trailSeparators_[0]) + 2 * spacing;
    const float ellipsis = trailEllipsis_ ? PreferredWidth(*trailEllipsis_) : 0.f;
    std::vector<int> shown = ElideTrail(widths, separator, ellipsis, available);
    std::vector<bool> visible(trailParts_.size(), false);
    bool elided = false;
    std::vector<float> shownWidths;
    for (int index : shown) {
        if (index < 0) {
            elided = true;
        } else {
            visible[index] = true;
            shownWidths.push_back(widths[index]);
        }
    }
    // Parts that still do not fit (a single long title) are narrowed; their labels shrink.
    const float between =
        static_cast<float>(shown.size() - 1) * separator + (elided ? ellipsis : 0.f);
    std::vector<float> fitted = FitTrailWidths(shownWidths, between, available);
    for (std::size_t i = 0, k = 0; i < trailParts_.size(); ++i) {
        trailParts_[i]->SetActive(visible[i]);
        if (!visible[i])
            continue;
        if (auto* size = trailParts_[i]->Get<LayoutElement>(); size && fitted[k] < widths[i])
            size->preferredWidth = fitted[k];
        ++k;
    }
    // The separator after part i shows before part i + 1; the first one also before "…".
    for (std::size_t i = 0; i < trailSeparators_.size(); ++i)
        trailSeparators_[i]->SetActive(i == 0 || visible[i + 1]);
    if (trailEllipsis_)
        trailEllipsis_->SetActive(elided);
}

void PageManager::ShowBookmarkState() {
    if (bookmarkOn)
        bookmarkOn->SetActive(bookmarked_);
    if (bookmarkOff)
        bookmarkOff->SetActive(!bookmarked_);
}

void PageManager::ToggleBookmark() {
    if (readingKey_.empty() || mark_.page.empty())
        return;
    // The stored list as it is now, so that only this page's entry changes.
    PageMarks marks = LoadPageMarks(readingKey_);
    bookmarked_ = ToggleBookmarkIn(marks.bookmarks, mark_);
    SaveBookmarks(readingKey_, marks.bookmarks);
    ShowBookmarkState();
    Log::Info(std::string(bookmarked_ ? "Bookmark added: " : "Bookmark removed: ") + mark_.page);
}

void PageManager::TrailPartClicked(int index) {
    if (!fader || index < 0 || index >= static_cast<int>(trail_.size()))
        return;
    RunPageBackSteps(trail_[index].backSteps, *fader);
}

PageComponentSetup* PageManager::AddRow(const PageComponentTemplate& entry) {
    if (!contentParent || !entry.componentTemplate)
        return nullptr;
    Element& row = Instantiate(entry.componentTemplate, *contentParent);
    row.rect().scale = {1, 1};
    rowElements_.emplace_back(currentRow_, &row);
    auto* setup = row.Get<PageComponentSetup>();
    if (setup)
        setup->_pageManager = this;
    return setup;
}

void PageManager::StartRows() {
    if (!_page)
        return;
    if (!_page->title.empty() && headerTitle)
        headerTitle->text = ToUpperText(_page->title);
    nextRow_ = 0;
    BuildRows(kRowsPerFrame);
    StartTask(UpdateContentSection());
    Log::Info("Guide Depth: " + std::to_string(StaticVariables::guideDepth));
}

bool PageManager::building() const {
    return _page && nextRow_ < _page->rows.size();
}

void PageManager::BuildRows(std::size_t count) {
    for (std::size_t built = 0; built < count && building(); ++built) {
        currentRow_ = static_cast<int>(nextRow_);
        const PageRow& row = _page->rows[nextRow_++];
        if (row.components.empty())
            continue;
        const RowComponent& first = row.components[0];
        for (const PageComponentTemplate& entry : _components) {
            if (entry.componentName != first.component_type)
                continue;
            PageComponentSetup* setup = AddRow(entry);
            if (!setup)
                continue;
            if (row.components.size() >= 2) {
                StartTask(SetupWith2Images(entry.setupType, first, row.components[1], setup));
                continue;
            }
            if (entry.setupType == SetupType::Text) {
                setup->Setup(first.content);
            } else if (entry.setupType == SetupType::TextLink) {
                setup->Setup(first.content, first.settings.link);
            } else if (first.component_type == kIconKind) {
                for (const Icon& icon : icons) {
                    if (icon.iconName == first.settings.iconname)
                        setup->Setup(icon.iconSprite, first.content);
                }
                if (margin && contentParent)
                    Instantiate(margin, *contentParent).rect().scale = {1, 1};
            } else {
                StartTask(SetupWithImage(entry.setupType, first, setup));
            }
            MarkRow(setup);
        }
    }
}

Task<> PageManager::SetupWithImage(SetupType setupType, RowComponent component,
                                   PageComponentSetup* setupScript) {
    PictureSource source = SourceOf(component);
    ++picturesLoading_;
    // Each picture is decoded at the size it is shown, which the layout knows at the end of
    // the frame: every row's load starts then, together.
    co_await EndOfFrame();
    Pending<Result<PicturePtr>> load =
        LoadPackagePicture(source.url, ShownBox(setupScript->picture));
    Result<PicturePtr> loaded = co_await load;
    --picturesLoading_;
    if (!loaded) {
        Log::Error("Error: " + loaded.error() + "__________" + source.shown);
        co_return;
    }
    PicturePtr picture = *loaded;
    const ComponentSettings& s = component.settings;
    switch (setupType) {
        case SetupType::ImageText:
            setupScript->Setup(picture, component.content, s.width, s.height);
            break;
        case SetupType::Button:
            setupScript->Setup(picture, component.content, s.link);
            break;
        case SetupType::Thumbnail:
            setupScript->Setup(picture, nullptr, component.content, std::nullopt);
            break;
        case SetupType::ThumbnailButton:
            setupScript->Setup(picture, nullptr, component.content, std::nullopt, s.link,
                               std::nullopt);
            break;
        case SetupType::Video:
            setupScript->Setup(picture, nullptr, component.content, std::nullopt, s.link,
                               std::nullopt, s.video, std::nullopt, videoManager, videoPlayer);
            break;
        case SetupType::Text:
        case SetupType::TextLink:
        case SetupType::IconText:
            co_return;
    }
    MarkRow(setupScript);
    KeepNearView(setupScript, source.url, "");
}

Task<> PageManager::SetupWith2Images(SetupType setupType, RowComponent component1,
                                     RowComponent component2, PageComponentSetup* setupScript) {
    // Both loads start at once; the row is filled only when both pictures are there.
    PictureSource source1 = SourceOf(component1);
    PictureSource source2 = SourceOf(component2);
    picturesLoading_ += 2;
    // Both halves stand while their pictures load, so the layout gives each its own width;
    // a row that cannot be filled hides its second half again.
    if (setupScript->secondHalf)
        setupScript->secondHalf->SetActive(true);
    co_await EndOfFrame();
    Pending<Result<PicturePtr>> load1 =
        LoadPackagePicture(source1.url, ShownBox(setupScript->picture));
    Pending<Result<PicturePtr>> load2 =
        LoadPackagePicture(source2.url, ShownBox(setupScript->picture2));
    Result<PicturePtr> first = co_await load1;
    Result<PicturePtr> second = co_await load2;
    picturesLoading_ -= 2;
    if (!first || !second) {
        Log::Error("Error: " + (!first ? first.error() : second.error()));
        if (setupScript->secondHalf)
            setupScript->secondHalf->SetActive(false);
        co_return;
    }
    const ComponentSettings& s1 = component1.settings;
    const ComponentSettings& s2 = component2.settings;
    if (setupType == SetupType::Video) {
        setupScript->Setup(*first, *second, component1.content, component2.content, s1.link,
                           s2.link, s1.video, s2.video, videoManager, videoPlayer);
    } else {
        setupScript->Setup(*first, *second, component1.content, component2.content, s1.link,
                           s2.link);
    }
    MarkRow(setupScript);
    KeepNearView(setupScript, source1.url, source2.url);
}

void PageManager::KeepNearView(PageComponentSetup* setup, std::string url1, std::string url2) {
    rowPictures_.push_back({setup, std::move(url1), std::move(url2)});
    // A row far down a long page lets its pictures go as they come: they gave the row its
    // height, and are decoded again when the user scrolls near.
    if (ScreensFromView(*setup) > kDropScreens) {
        setup->DropPictures();
        rowPictures_.back().held = false;
    }
}

float PageManager::ScreensFromView(const PageComponentSetup& setup) const {
    if (!scrollView)
        return 0;
    Rect view = scrollView->element().WorldRect();
    Rect row = setup.element().WorldRect();
    if (view.h <= 0)
        return 0;
    float below = row.y - (view.y + view.h);
    float above = view.y - (row.y + row.h);
    return std::max({0.f, below, above}) / view.h;
}

void PageManager::KeepPicturesNearView() {
    for (std::size_t i = 0; i < rowPictures_.size(); ++i) {
        RowPictures& row = rowPictures_[i];
        float screens = ScreensFromView(*row.setup);
        if (row.held && screens > kDropScreens) {
            row.setup->DropPictures();
            row.held = false;
        } else if (!row.held && !row.loading && screens <= kKeepScreens) {
            StartTask(BringBackPictures(i));
        }
    }
}

Task<> PageManager::BringBackPictures(std::size_t index) {
    // Through the same loader as the first time, at the size the row shows them now; a picture
    // another row still holds comes back at once.
    PageComponentSetup* setup = rowPictures_[index].setup;
    rowPictures_[index].loading = true;
    Pending<Result<PicturePtr>> load1 =
        LoadPackagePicture(rowPictures_[index].url1, ShownBox(setup->picture));
    const bool paired = !rowPictures_[index].url2.empty();
    Pending<Result<PicturePtr>> load2;
    if (paired)
        load2 = LoadPackagePicture(rowPictures_[index].url2, ShownBox(setup->picture2));
    else
        load2.Complete(PicturePtr{});
    Result<PicturePtr> first = co_await load1;
    Result<PicturePtr> second = co_await load2;
    RowPictures& row = rowPictures_[index];
    row.loading = false;
    row.held = true;
    if (!first || !second) {
        // The file was readable when the page opened; the row stays empty (at its height) and
        // is tried again when it next comes near after going far.
        Log::Error("Error: " + (!first ? first.error() : second.error()));
        co_return;
    }
    // It may have gone far again while its pictures were decoded.
    if (ScreensFromView(*setup) > kDropScreens) {
        row.held = false;
        co_return;
    }
    setup->BringBackPictures(*first, *second);
}

Task<> PageManager::UpdateContentSection() {
    co_await Seconds(kContentUpdateDelay);
    if (contentParent)
        contentParent->rect().sizeDelta = {0, 1200};
    Log::Info("UpdateContentSction()");
    contentUpdated_ = true;
}

float PageManager::ScrollPosition() const {
    return scrollView ? scrollView->offset() : 0.f;
}

void PageManager::GetScrollPosition() {
    StaticVariables::guideScrollPosition = ScrollPosition();
    Log::Info("Static variable GSP set to: " + FormatNumber(StaticVariables::guideScrollPosition));
    // The place this page returns to when the user comes back to it.
    RememberPagePlace(historyDepth_, targetPage, StaticVariables::guideScrollPosition);
}

void PageManager::SetScrollPosition() {
    if (!scrollView)
        return;
    float position = ScrollPosition();
    if (position >= StaticVariables::guideScrollPosition) {
        scrollPositionSet = true;
        return;
    }
    // A saved position beyond the end of this page is never reached: once the rows are in place
    // and every picture has arrived, the scroll ends at the page's end instead of holding the
    // page there for the rest of its life.
    if (contentUpdated_ && picturesLoading_ == 0 && position >= scrollView->MaxOffset()) {
        scrollPositionSet = true;
        return;
    }
    auto* loop = FrameLoop::Current();
    double dt = loop ? loop->clock().DeltaTime() : 0.0;
    scrollView->SetOffset(position + autoScrollSpeed * static_cast<float>(dt));
}

void PageManager::Update() {
    // A long page is built a slice a frame, from its top, so no frame waits for all of it.
    if (building())
        BuildRows(kRowsPerFrame);
    auto* loop = FrameLoop::Current();
    if (loop) {
        const Input& input = loop->input();
        // What shows over the page (the picture viewer, the video, the search results) takes
        // the back key first, before this step sees it.
        if (input.BackPressed())
            PreviousPageClicked();
        if (input.GetKeyDown(Key::Num1))
            GetScrollPosition();
        if (input.GetKeyDown(Key::Num2))
            SetScrollPosition();
    }
    ApplyOpeningPosition();
    KeepReadingPosition();
    KeepPicturesNearView();
    LayoutTrail();
    if (scrollPositionSet) {
        if (!scrollDoneLogged_) {
            Log::Info("Auto Scroll position done");
            scrollDoneLogged_ = true;
        }
    } else {
        SetScrollPosition();
    }
}

void PageManager::PreviousPageClicked() {
    if (fader)
        RunBackAction(BackScreen::PageTemplate, *fader);
}

void PageManager::CloseVideo() {
    if (videoPlayer)
        videoPlayer->SetActive(false);
}

}  // namespace vireon
