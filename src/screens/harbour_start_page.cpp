/*
 * Builds the harbour start page, where a machine type is chosen, and the panel of four topics that
 * belongs to the following step. Both carry a HarbourPageManager, and the panel's is marked with
 * page2. The start page makes its own fader, while the panel takes one from the page it is put
 * into. A separate check tells from the shared static variables whether the info page about to be
 * shown is a harbour one.
 */
#include "screens/harbour_start_page.h"

#include "acquisition/harbour_content.h"
#include "core/fader_manager.h"
#include "core/static_string_setter_script.h"
#include "core/static_variables.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
#include "screens/resources.h"
#include "screens/ui_kit.h"
#include "sideguides/harbour_page_manager.h"

namespace vireon {

namespace {

constexpr float kHeaderHeight = 200;

// The id does three jobs: it ends the button's name, picks the translated label and is what the
// manager receives on a press.
struct MachineTile {
    const char* id;
    const char* picture;  // under the built-in resources
};
const MachineTile kMachineTiles[] = {
    {"fixed_cabin", "harbour/Port/Folder1/images/overview.png"},
    {"harvester", "harbour/Port/Folder2/images/overview.png"},
    {"forwarder", "harbour/Port/Folder3/images/overview.png"},
};

// A machine type: its picture and name, the whole tile one button.
void MachineButton(Element& column, HarbourPageManager& manager, const MachineTile& tile) {
    // Copied into a string because the listener below captures it by value and outlives this call.
    std::string id = tile.id;
    Element& button = ui::Panel(column, "GoToHarbourPageTwo_" + id, palette::kSurface, 32);
    button.Add<LayoutElement>(-1, 380);
    Element& outline = button.AddChild("GoToHarbourPageTwo_" + id + "Border");
    ui::Stretch(outline);
    auto& line = outline.Add<Image>(palette::kOutline);
    line.cornerRadius = 32;
    line.borderWidth = 3;
    // The outline covers the tile, so it has to let touches through to the tile's button; the
    // picture does the same further down.
    line.raycastTarget = false;
    Element& picture = button.AddChild("MachinePicture");
    // The picture takes up 24 to 504 from the left, and the name starts at 530 to stay clear of
    // it.
    ui::Place(picture, {0, 0.5f}, {24, 0}, {480, 300}, {0, 0.5f});
    auto& image = picture.Add<Image>();
    image.sprite = LoadBuiltInPicture(tile.picture);
    image.preserveAspect = true;
    image.raycastTarget = false;
    Text& name = ui::Label(button, "MachineName", "", 48, palette::kPrimaryDark, id, true);
    name.bold = true;
    name.alignment = Alignment::Left;
    name.bestFit = true;
    name.wrap = false;  // a long name shrinks instead of breaking inside a word
    name.minFontSize = 26;
    ui::Stretch(name.element(), 530, 0, 40, 0);
    // The id is bound here, so one manager method serves the three tiles.
    button.Add<Button>().AddListener(
        Callback(manager, [id](HarbourPageManager& target) { target.GoToHarbourPageTwo(id); }));
}

}  // namespace

std::unique_ptr<Element> BuildHarbourStartPage() {
    auto root = ui::ScreenRoot();
    Element& holder = root->AddChild("HarbourPageManager");
    auto& manager = holder.Add<HarbourPageManager>();

    ui::HeaderParts header = ui::Header(*root, "headerText", kHeaderHeight);
    header.title.element().Add<StaticStringSetterScript>("harbour_instructions");
    header.back.AddListener(Callback(manager, &HarbourPageManager::PreviousPageClicked));

    Element& column = ui::ScrollColumn(*root, "HarbourScroll", kHeaderHeight, 0, 60, 32);

    column.rect().sizeDelta = {0, 0};  // as wide as the screen, no wider
    Text& intro = ui::Paragraph(column, "harbourIntro", 36, false, palette::kMuted);
    intro.element().Add<StaticStringSetterScript>("harbour_intro");
    // The tiles come between the introduction and the note on the topics, in the table's order.
    for (const MachineTile& tile : kMachineTiles)
        MachineButton(column, manager, tile);
    Text& topics = ui::Paragraph(column, "harbourTopics", 32, false, palette::kMuted);
    topics.element().Add<StaticStringSetterScript>("harbour_topics");

    ui::NotificationBox(*root, kHeaderHeight + 30);
    manager.fader = ui::Fader(*root).Get<FaderManager>();
    return root;
}

bool ShowsHarbourInfoPage() {
    using SV = StaticVariables;
    // Without a storage path this would be the bare harbour root, which is why the result below
    // also requires storagePath to be set.
    std::string harbour = SV::storagePath.value_or("") + kHarbourRoot;
    // value_or returns a temporary, and binding it to a const reference keeps it alive until the
    // function returns.
    const std::string& path = SV::currentPath.value_or("");
    // A prefix test: the path may go on after the harbour root. A path shorter than the prefix, or
    // an empty one, compares as different and gives false.
    return SV::storagePath && SV::nextPage.value_or("") == "info" &&
           path.compare(0, harbour.size(), harbour) == 0;
}

Element& HarbourTopicsPanel(Element& parent, FaderManager* fader) {
    Element& panel = parent.AddChild("HarbourTopics");
    auto& manager = panel.Add<HarbourPageManager>();
    // Tells this manager apart from the start page's, which leaves page2 as it is.
    manager.page2 = true;
    manager.fader = fader;
    // Two rows of 150 and the spacing of 24 between them make 324, so a change to one of these has
    // to be carried over here.
    panel.Add<LayoutElement>(-1, 324);
    auto& grid = panel.Add<VerticalLayoutGroup>();
    grid.spacing = 24;
    struct Topic {
        const char* handler;
        const char* staticId;
        void (HarbourPageManager::*press)();
    };
    // The buttons take the topics in this order, two to a row.
    const Topic topics[] = {
        {"TransportPositionButtonClicked", "transport_position",
         &HarbourPageManager::TransportPositionButtonClicked},
        {"LiftingAndFasteningButtonClicked", "lifting_and_fastening",
         &HarbourPageManager::LiftingAndFasteningButtonClicked},
        {"BeforeStartButtonClicked", "before_start", &HarbourPageManager::BeforeStartButtonClicked},
        {"EngineHeaterButtonClicked", "engine_heater",
         &HarbourPageManager::EngineHeaterButtonClicked},
    };
    // Two rows of two, so the topics take little of a short screen.
    for (int rowIndex = 0; rowIndex < 2; ++rowIndex) {
        Element& row = panel.AddChild("TopicRow#" + std::to_string(rowIndex));
        row.Add<LayoutElement>(-1, 150);
        auto& line = row.Add<HorizontalLayoutGroup>();
        line.spacing = 24;
        line.expandMain = true;
        for (int i = 0; i < 2; ++i) {
            // Row 1, place 0 gives index 2, "before_start". The loops reach indices 0 to 3, so a
            // fifth topic would need another row and a taller panel.
            const Topic& topic = topics[rowIndex * 2 + i];
            Button& button = ui::PrimaryButton(row, topic.handler, topic.staticId, "", false);
            auto press = topic.press;
            button.AddListener(Callback(manager, press));
        }
    }
    return panel;
}

}  // namespace vireon
