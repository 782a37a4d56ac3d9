#include "screens/search_panel.h"

#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/template.h"
#include "platform/ui/widgets.h"
#include "screens/ui_kit.h"
#include "viewer/guide_search_panel.h"

namespace vireon::ui {

namespace {

// The clear button: its size and how far in from the field's end it sits.
constexpr float kClearSize = 110, kClearInset = 4;

// Gives the field room for the way from hit to hit while it shows, and moves the clear button
// with the field's end.
class SearchBandFit : public Component {
public:
    SearchBandFit(Element& field, Element& clear) : field_(field), clear_(clear) {}
    void OnEnable() override { Fit(330 + 50); }
    void OnDisable() override { Fit(0); }

private:
    void Fit(float room) {
        Stretch(field_, 0, 0, room, 0);
        clear_.rect().position = {-kClearInset - room, 0};
    }
    Element& field_;
    Element& clear_;
};

// One result: a pressable card with the page's title and the line of context.
const Template& SearchResultTemplate() {
    static const Template t("SearchResult", [](Element& root) {
        root.Add<LayoutElement>(-1, 190);
        auto& card = root.Add<Image>(palette::kBackground);
        card.cornerRadius = 24;
        root.Add<Button>();
        Text& title = Label(root, "SearchResultTitle", "", 38, palette::kPrimaryDark);
        title.bold = true;
        title.wrap = false;
        title.bestFit = true;
        title.minFontSize = 26;
        title.alignment = Alignment::Left;
        TopBand(title.element(), 20, 56, 32);
        Text& context = Label(root, "SearchResultContext", "", 32, palette::kMuted);
        context.alignment = Alignment::TopLeft;
        context.lineSpacing = 1.05f;
        Stretch(context.element(), 32, 84, 32, 12);
    });
    return t;
}

}  // namespace

GuideSearchPanel& SearchPanel(Element& root, float top, FaderManager* fader,
                              PageManager* pageManager, float columnWidth, float sideMargin) {
    Element& band = Panel(root, "SearchBand", palette::kPrimary);
    TopBand(band, top, kSearchBandHeight);
    // The field lies over the column it searches: as wide as it and centred, on a phone and on
    // a wide screen.
    constexpr float kTop = 12, kBottom = 22;
    auto& inset = band.Add<VerticalLayoutGroup>();
    inset.padding = {sideMargin, sideMargin, kTop, kBottom};
    inset.maxInnerWidth = columnWidth;
    // The field, its clear button and the way from hit to hit share the column's width.
    Element& column = band.AddChild("searchColumn");
    column.Add<LayoutElement>(-1, kSearchBandHeight - kTop - kBottom);
    auto input = TextInput(column, "searchInput", "", "searchPlaceholder");
    Element& fieldElement = input.field.element();
    Stretch(fieldElement);
    // Room at the field's right end for the clear button: the text ends before it.
    Stretch(input.textArea, 40, 0, kClearSize + kClearInset, 0);
    Stretch(input.placeholder.element(), 40, 0, kClearSize + kClearInset, 0);

    Element& clear = column.AddChild("searchClear");
    clear.rect().anchorMin = clear.rect().anchorMax = {1, 0.5f};
    clear.rect().pivot = {1, 0.5f};
    clear.rect().sizeDelta = {kClearSize, kClearSize};
    clear.rect().position = {-kClearInset, 0};
    Element& clearButton = clear.AddChild("ClearSearchClicked");
    Stretch(clearButton);
    clearButton.Add<Image>(Color{1, 1, 1, 0});
    Text& cross = Label(clearButton, "ClearSearchClickedText", "\u00d7", 64, palette::kMuted);
    cross.alignment = Alignment::Center;
    cross.wrap = false;
    Stretch(cross.element(), 0, 0, 0, 6);

    // The way from hit to hit, on the page opened from a result: the field gives it room.
    Element& hits = column.AddChild("hitNavigation");
    hits.rect().anchorMin = {1, 0};
    hits.rect().anchorMax = {1, 1};
    hits.rect().pivot = {1, 0.5f};
    // As high as the band, centred on it.
    hits.rect().sizeDelta = {330, kTop + kBottom};
    hits.rect().position = {10, (kBottom - kTop) / 2};
    Text& count = Label(hits, "hitCountText", "", 36, palette::kOnPrimary);
    count.alignment = Alignment::Center;
    count.wrap = false;
    count.bold = true;
    Stretch(count.element(), 100, 0, 100, 0);
    Button* hitButtons[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        Element& b = hits.AddChild(i == 0 ? "PreviousHitClicked" : "NextHitClicked");
        b.rect().anchorMin = b.rect().anchorMax = {i == 0 ? 0.f : 1.f, 0.5f};
        b.rect().pivot = {i == 0 ? 0.f : 1.f, 0.5f};
        b.rect().sizeDelta = {100, 110};
        b.Add<Image>(Color::Rgb(0xffffff, 0.16f)).cornerRadius = 24;
        Text& arrow =
            Label(b, b.name() + "Text", i == 0 ? "\u2039" : "\u203a", 72, palette::kOnPrimary);
        arrow.alignment = Alignment::Center;
        arrow.wrap = false;
        Stretch(arrow.element(), 0, 0, 0, 10);
        hitButtons[i] = &b.Add<Button>();
    }
    hits.Add<SearchBandFit>(fieldElement, clear);
    hits.SetActive(false);

    // The controller stands between the field and the results: after the field in tree order,
    // so it sees a key in the frame it arrives, and on an element that is never hidden.
    Element& controller = root.AddChild("GuideSearchPanel");
    auto& panel = controller.Add<GuideSearchPanel>();
    Element& results = Panel(root, "searchResults", palette::kSurface);
    Stretch(results, 0, top + kSearchBandHeight, 0, 0);
    results.Add<ClosesOnBack>().onBack = Callback(panel, &GuideSearchPanel::CloseResults);
    panel.searchInput = &input.field;
    panel.searchPlaceholder = &input.placeholder;
    panel.searchClear = &clear;
    panel.hitNavigation = &hits;
    panel.hitCountText = &count;
    clearButton.Add<Button>().AddListener(Callback(panel, &GuideSearchPanel::ClearSearchClicked));
    hitButtons[0]->AddListener(Callback(panel, &GuideSearchPanel::PreviousHitClicked));
    hitButtons[1]->AddListener(Callback(panel, &GuideSearchPanel::NextHitClicked));
    clear.SetActive(false);
    panel.searchResults = &results;
    panel.fader = fader;
    panel.pageManager = pageManager;
    panel.resultTemplate = SearchResultTemplate();
    Text& status = Label(results, "searchStatus", "", 36, palette::kMuted);
    status.alignment = Alignment::Left;
    TopBand(status.element(), 20, 80, 60);
    panel.searchStatus = &status;
    Element& list = ScrollColumn(results, "SearchResultScroll", 100, 0, 40, 20);
    list.rect().sizeDelta = {0, 0};
    list.SetName("resultList");
    panel.resultList = &list;
    return panel;
}

}  // namespace vireon::ui
