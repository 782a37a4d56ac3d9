#include "screens/search_panel.h"

#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/template.h"
#include "platform/ui/widgets.h"
#include "screens/ui_kit.h"
#include "viewer/guide_search_panel.h"

namespace vireon::ui {

namespace {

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
    auto input = TextInput(band, "searchInput", "", "searchPlaceholder");
    input.field.element().Get<LayoutElement>()->preferredHeight =
        kSearchBandHeight - kTop - kBottom;

    // The controller stands between the field and the results: after the field in tree order,
    // so it sees a key in the frame it arrives, and on an element that is never hidden.
    Element& controller = root.AddChild("GuideSearchPanel");
    auto& panel = controller.Add<GuideSearchPanel>();
    Element& results = Panel(root, "searchResults", palette::kSurface);
    Stretch(results, 0, top + kSearchBandHeight, 0, 0);
    panel.searchInput = &input.field;
    panel.searchPlaceholder = &input.placeholder;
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
