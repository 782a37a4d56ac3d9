/*
 * Turns the table of component kinds into row templates for the page screen, and supplies the
 * spacer, the notice and the icons. TemplateFor picks a builder for a kind: a plain text, text
 * link or icon row, or BuildRow, which makes two halves according to a RowLook. The builders put a
 * PageComponentSetup on the row's root and store in it pointers to the still empty labels and
 * pictures, to be filled later. Link, picture navigation and video buttons start disabled and are
 * listed in the setup.
 */
#include "screens/page_rows.h"

#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
#include "screens/resources.h"
#include "screens/ui_kit.h"
#include "viewer/model/component_kinds.h"
#include "viewer/page_component_setup.h"

namespace vireon {

namespace {

constexpr float kBodySize = 42;  // about 16 sp at phone size
constexpr float kLabelSize = 40;
constexpr float kLineSpacing = 1.32f;
// Height divided by width: 9 / 16 = 0.5625, so a picture 1000 wide is first given a height of
// 562.5.
constexpr float kPlaceholderAspect = 0.5625f;  // 16:9 until the picture arrives

// Decides which handler a half of a row runs. A new value needs a case in both switches of
// BuildRow, the one that names the handlers and the one that connects them.
enum class Action : std::uint8_t { None = 0, Link = 1, VisNav = 2, Video = 3 };

Text& BodyText(Element& parent, const std::string& name, float size = kBodySize,
               Tone color = palette::kText) {
    Text& text = ui::Label(parent, name, "", size, color);
    text.lineSpacing = kLineSpacing;
    return text;
}

// A picture that spans its column with its proportions kept; grey until it arrives.
Image& Picture(Element& parent, const std::string& name, float maxHeight = -1) {
    Element& e = parent.AddChild(name);
    auto& le = e.Add<LayoutElement>();
    le.aspectRatio = kPlaceholderAspect;
    // Thumbnails pass 420 here, which cuts the 562.5 of a placeholder 1000 wide; the default of -1
    // sets no limit.
    le.maxHeight = maxHeight;
    auto& image = e.Add<Image>(palette::kPlaceholder);
    image.preserveAspect = true;
    image.cornerRadius = 20;
    // Lets a touch through to whatever handles it: the button on the half's column, or the clear
    // target that OpenPictureTarget lays over the picture.
    image.raycastTarget = false;
    return image;
}

// The column of one half of a row: a picture (where the kind has one) and a label under it.
struct Half {
    Element* column = nullptr;
    Element* picture = nullptr;
    Image* image = nullptr;
    Text* text = nullptr;
};

Half MakeHalf(Element& parent, const std::string& name, bool withPicture, bool bold,
              float maxPictureHeight, const std::string& pictureName, const std::string& textName) {
    Half half;
    Element& column = parent.AddChild(name);
    auto& group = column.Add<VerticalLayoutGroup>();
    group.spacing = 18;
    group.fitContent = true;
    half.column = &column;
    if (withPicture) {
        half.image = &Picture(column, pictureName, maxPictureHeight);
        half.picture = &half.image->element();
    }
    half.text = &BodyText(column, textName, bold ? kLabelSize : kBodySize);
    half.text->bold = bold;
    return half;
}

// Makes `e` pressable as the handler it runs: a card look and a Button.
Button& Pressable(Element& e, Tone fill, Tone border) {
    // The image is also the surface that the button is touched on, which is why even invisible
    // buttons here get a clear one.
    auto& card = e.Add<Image>(fill);
    card.cornerRadius = 28;
    // A tone without a role asks for no outline. The outline is named after its element, as in
    // "LinkButtonClicked_1Border", so the two halves of a row keep distinct names.
    if (border.role != ColorRole::None) {
        Element& outline = e.AddChild(e.name() + "Border");
        outline.Add<LayoutElement>().ignoreLayout = true;
        ui::Stretch(outline);
        auto& line = outline.Add<Image>(border);
        line.cornerRadius = 28;
        line.borderWidth = 4;
        line.raycastTarget = false;
    }
    return e.Add<Button>();
}

// The "›" that says a card leads somewhere.
void Chevron(Element& card) {
    Text& arrow = ui::Sign(card, "Chevron", "›", 80, palette::kPrimary);
    arrow.element().Add<LayoutElement>().ignoreLayout = true;
    arrow.alignment = Alignment::Center;
    // Anchored and pivoted at the middle of the right edge, the sign covers the strip from 20 to
    // 90 units inside the card. The right padding of 110 in BuildTextLink keeps the text clear of
    // it.
    ui::Place(arrow.element(), {1, 0.5f}, {-20, -6}, {70, 120}, {1, 0.5f});
}

// Makes a picture that has no action of its own pressable: a tap shows it full screen.
void OpenPictureTarget(Element& picture, PageComponentSetup& setup, int number) {
    Element& target = picture.AddChild(number == 0 ? "OpenPictureClicked" : "OpenPictureClicked_1");
    ui::Stretch(target);
    // Invisible but touchable, since the picture underneath takes no touches itself.
    target.Add<Image>(palette::kClear);
    target.Add<Button>().AddListener(
        Callback(setup, [number](PageComponentSetup& s) { s.OpenPictureClicked(number); }));
}

// The choices that set one BuildRow row apart from another; the defaults give a picture with a
// plain label and no action. TemplateFor fills it with designated initializers, which must follow
// the order of the fields.
struct RowLook {
    bool withPicture = true;
    bool caps = false;
    bool boldLabel = false;
    Action action = Action::None;
    float maxPictureHeight = -1;
    bool card = false;  // a card around each half (pressable rows)
};

// One row of two halves side by side; the second half shows only when a paired row fills it.
void BuildRow(Element& root, const RowLook& look) {
    auto& setup = root.Add<PageComponentSetup>();
    setup.rectTrans = &root;
    setup.allCaps = look.caps;
    setup.layoutElement = &root.Add<LayoutElement>();
    auto& row = root.Add<HorizontalLayoutGroup>();
    row.spacing = 28;
    row.expandMain = true;  // the halves of a paired row side by side, equally wide and tall

    // The handler names also become the names of the halves' elements. A null entry means a half
    // without a button of its own: with VisNav the first half is the button and the second is
    // built as a plain "SecondHalf".
    const char* handlers[2] = {nullptr, nullptr};
    switch (look.action) {
        case Action::Link:
            handlers[0] = "LinkButtonClicked";
            handlers[1] = "LinkButtonClicked_1";
            break;
        case Action::VisNav:
            handlers[0] = "VisNavButtonClicked";
            break;
        case Action::Video:
            handlers[0] = "VideoButtonClicked";
            handlers[1] = "VideoButtonClicked_1";
            break;
        case Action::None:
            break;
    }
    Half halves[2];
    for (int i = 0; i < 2; ++i) {
        std::string name = handlers[i] ? handlers[i] : (i == 0 ? "FirstHalf" : "SecondHalf");
        halves[i] = MakeHalf(root, name, look.withPicture, look.boldLabel, look.maxPictureHeight,
                             i == 0 ? "image" : "image2", i == 0 ? "_text" : "_text2");
        Element& column = *halves[i].column;
        if (look.card || handlers[i]) {
            auto& group = *column.Get<VerticalLayoutGroup>();
            group.padding = {20, 20, 20, 28};
        }
        // A half without a handler is finished here. Its picture, if it has one, opens full screen
        // with the half's index, and the card and button below are skipped.
        if (!handlers[i]) {
            if (halves[i].picture)
                OpenPictureTarget(*halves[i].picture, setup, i);
            continue;
        }
        Button& button = Pressable(column, palette::kSurface, palette::kOutline);
        // Cannot be pressed until it is enabled through setup.buttons, where the buttons stand in
        // the order of the halves.
        button.interactable = false;
        setup.buttons.push_back(&button);
        // A video's picture is its poster, shown as it is: it carries its own play sign.
        if (look.action != Action::Video && !look.withPicture)
            Chevron(column);
        using Setup = PageComponentSetup;
        switch (look.action) {
            case Action::Link:
                if (i == 0)
                    button.AddListener(Callback(setup, [](Setup& s) { s.LinkButtonClicked(); }));
                else
                    button.AddListener(Callback(setup, [](Setup& s) { s.LinkButtonClicked(1); }));
                break;
            case Action::VisNav:
                // Reached for the first half alone, as the second has no VisNav handler, so no
                // index has to be passed.
                button.AddListener(Callback(setup, &Setup::VisNavButtonClicked));
                break;
            case Action::Video:
                if (i == 0)
                    button.AddListener(Callback(setup, [](Setup& s) { s.VideoButtonClicked(); }));
                else
                    button.AddListener(Callback(setup, [](Setup& s) { s.VideoButtonClicked(1); }));
                break;
            // Listed to complete the switch; a row without an action has null handlers and has
            // already left through the continue above.
            case Action::None:
                break;
        }
    }
    // The halves array is local, but the elements it points to belong to the row, so copying the
    // pointers is enough. The image and picture fields become null if the look has no picture.
    setup.image = halves[0].image;
    setup.image2 = halves[1].image;
    setup.picture = halves[0].picture;
    setup.picture2 = halves[1].picture;
    setup._text = halves[0].text;
    setup._text2 = halves[1].text;
    setup.secondHalf = halves[1].column;
    // The second half is complete but hidden, so showing a pair means filling it and activating
    // setup.secondHalf, with nothing left to build.
    halves[1].column->SetActive(false);
}

// A text link: a tinted band with the text in the primary colour and a chevron.
void BuildTextLink(Element& root) {
    auto& setup = root.Add<PageComponentSetup>();
    setup.rectTrans = &root;
    setup.layoutElement = &root.Add<LayoutElement>();
    auto& group = root.Add<VerticalLayoutGroup>();
    group.fitContent = true;
    Element& link = root.AddChild("LinkButtonClicked");
    auto& column = link.Add<VerticalLayoutGroup>();
    column.padding = {36, 110, 34, 34};
    column.fitContent = true;
    Text& text = BodyText(link, "_text", kLabelSize, palette::kPrimaryDark);
    text.bold = true;
    Button& button = Pressable(link, palette::kLinkSurface, Tone{});
    button.AddListener(Callback(setup, [](PageComponentSetup& s) { s.LinkButtonClicked(); }));
    // Disabled at first like the buttons of BuildRow, and likewise reached through setup.buttons.
    button.interactable = false;
    setup.buttons.push_back(&button);
    Chevron(link);
    setup._text = &text;
}

// An icon with its text: a callout band.
void BuildIconRow(Element& root) {
    auto& setup = root.Add<PageComponentSetup>();
    setup.rectTrans = &root;
    setup.layoutElement = &root.Add<LayoutElement>();
    auto& band = root.Add<Image>(palette::kNoticeSurface);
    band.cornerRadius = 24;
    band.raycastTarget = false;
    auto& row = root.Add<HorizontalLayoutGroup>();
    row.padding = {30, 36, 28, 28};
    row.spacing = 30;
    // Leaves the children their own heights, so the icon stays 110 high beside a text of several
    // lines.
    row.controlChildHeight = false;
    Element& icon = root.AddChild("image");
    icon.Add<LayoutElement>(110, 110);
    auto& image = icon.Add<Image>();
    image.preserveAspect = true;
    image.raycastTarget = false;
    Element& textColumn = root.AddChild("IconTextColumn");
    // Gives the text the width that is left over. In a row 1000 wide, paddings of 30 and 36, the
    // icon's 110 and the spacing of 30 leave 794.
    textColumn.Add<LayoutElement>().flexibleWidth = 1;
    auto& column = textColumn.Add<VerticalLayoutGroup>();
    column.fitContent = true;
    column.padding = {0, 0, 10, 0};
    Text& text = BodyText(textColumn, "_text", kBodySize);
    setup.image = &image;
    setup._text = &text;
}

// A label alone, with the row as high as its text. It also serves as the fallback of TemplateFor.
void BuildText(Element& root) {
    auto& setup = root.Add<PageComponentSetup>();
    setup.rectTrans = &root;
    setup.layoutElement = &root.Add<LayoutElement>();
    auto& group = root.Add<VerticalLayoutGroup>();
    group.fitContent = true;
    setup._text = &BodyText(root, "_text");
}

Template RowOf(void (*build)(Element&)) {
    return Template("Row", build);
}

// Captures the look by value, because the template outlives the temporary RowLook that callers
// pass.
Template RowOf(RowLook look) {
    return Template("Row", [look](Element& root) { BuildRow(root, look); });
}

Template TemplateFor(const ComponentKind& kind) {
    switch (kind.setupType) {
        case SetupType::Text:
            return RowOf(BuildText);
        case SetupType::TextLink:
            return RowOf(BuildTextLink);
        case SetupType::IconText:
            return RowOf(BuildIconRow);
        case SetupType::ImageText:
            return RowOf(RowLook{});
        case SetupType::Thumbnail:
            return RowOf(RowLook{.maxPictureHeight = 420});
        case SetupType::ThumbnailButton:
            return RowOf(RowLook{
                .caps = true, .boldLabel = true, .action = Action::Link, .maxPictureHeight = 420});
        case SetupType::Video:
            return RowOf(RowLook{.boldLabel = true, .action = Action::Video});
        case SetupType::Button:
            // A button kind is split by its link target: VisNav gets the picture navigation
            // handler, and other targets get the link handler.
            return RowOf(
                RowLook{.caps = true,
                        .boldLabel = true,
                        .action = kind.link == LinkTarget::VisNav ? Action::VisNav : Action::Link});
    }
    // A setup type that matches no case still gets a row, showing its text, instead of leaving the
    // function without a value.
    return RowOf(BuildText);
}

}  // namespace

// Builds a new table on each call, with one entry per kind. The name is copied into a string of
// its own, and the setup type goes along with the template made for it.
std::vector<PageComponentTemplate> PageRowTemplates() {
    std::vector<PageComponentTemplate> table;
    for (const ComponentKind& kind : kComponentKinds)
        table.push_back({TemplateFor(kind), std::string(kind.name), kind.setupType});
    return table;
}

const Template& MarginTemplate() {
    // An empty element 12 units high; it has no image, so it adds space and draws nothing.
    static const Template t("Margin", [](Element& root) { root.Add<LayoutElement>(-1, 12); });
    return t;
}

const Template& PageNoticeTemplate() {
    static const Template t("pageNotice", [](Element& root) {
        root.Add<LayoutElement>();
        auto& band = root.Add<Image>(palette::kDangerSurface);
        band.cornerRadius = 24;
        band.raycastTarget = false;
        auto& group = root.Add<VerticalLayoutGroup>();
        group.padding = {36, 36, 30, 30};
        group.fitContent = true;
        // Left empty, and no pointer to it is kept, so code that shows a notice has to find the
        // label by this name.
        Text& text = BodyText(root, "pageNoticeText", kBodySize, palette::kDanger);
        text.bold = true;
    });
    return t;
}

// Loads one picture for each entry of kIconKeys, in that order. The resource name serves for
// loading alone; the icon is stored under its key.
std::vector<Icon> BuiltInIcons() {
    std::vector<Icon> icons;
    for (const PictureKey& key : kIconKeys)
        icons.push_back({LoadBuiltInPicture(std::string(key.resource)), std::string(key.key)});
    return icons;
}

}  // namespace vireon
