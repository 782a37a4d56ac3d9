/*
 * Builds styled element trees by adding children and components to a parent and setting their
 * rects. Stretch, TopBand and Place turn margins or fixed sizes into anchors, pivot and size,
 * while Panel and Label make the filled boxes and texts that the larger builders combine. The
 * builders keep no state of their own: they return references into the tree that ScreenRoot
 * starts, so that tree has to outlive those references. Parts that appear later, such as the
 * caret, the scroll bar, the fader and the notification box, are built inactive.
 */
#include "screens/ui_kit.h"

#include "core/fader_manager.h"
#include "core/message_placement.h"
#include "core/notification_box_rect.h"
#include "core/notification_manager.h"
#include "core/static_string_setter_script.h"
#include "platform/ui/animator.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/widgets.h"

namespace vireon::ui {

// With the anchors at opposite corners, sizeDelta is the difference from the parent's size, and
// the position shifts the centre by half the difference of the opposite margins. With left 110 and
// the rest 0, the width is the parent's less 110 and the centre moves 55 to the right, so the
// right edges still meet. y grows downwards, and a negative margin reaches beyond the parent.
void Stretch(Element& e, float left, float top, float right, float bottom) {
    auto& rt = e.rect();
    rt.anchorMin = {0, 0};
    rt.anchorMax = {1, 1};
    rt.pivot = {0.5f, 0.5f};
    rt.sizeDelta = {-(left + right), -(top + bottom)};
    rt.position = {(left - right) / 2, (top - bottom) / 2};
}

// The pivot lies on the top edge, so `top` is measured to the band's own top whatever its height.
// Both side margins come off the width: a margin of 40 gives a sizeDelta of -80, split evenly by
// the centred pivot.
void TopBand(Element& e, float top, float height, float sideMargin) {
    auto& rt = e.rect();
    rt.anchorMin = {0, 0};
    rt.anchorMax = {1, 0};
    rt.pivot = {0.5f, 0};
    rt.sizeDelta = {-2 * sideMargin, height};
    rt.position = {0, top};
}

// Both anchors are one point, so sizeDelta is the size itself, and the parent's size affects only
// where the box sits. `position` runs from the anchor to the pivot: with both at {0, 0.5},
// position.x is the gap between the left edges.
void Place(Element& e, Vec2 anchor, Vec2 position, Vec2 size, Vec2 pivot) {
    auto& rt = e.rect();
    rt.anchorMin = anchor;
    rt.anchorMax = anchor;
    rt.pivot = pivot;
    rt.position = position;
    rt.sizeDelta = size;
}

Element& Panel(Element& parent, const std::string& name, Tone color, float cornerRadius) {
    Element& e = parent.AddChild(name);
    auto& image = e.Add<Image>(color);
    image.cornerRadius = cornerRadius;
    return e;
}

Text& Label(Element& parent, const std::string& name, const std::string& text, float size,
            Tone color, const std::string& staticId, bool caps) {
    Element& e = parent.AddChild(name);
    auto& label = e.Add<Text>(text, size, color);
    // Without an id no setter is attached, and the text stays as given until the caller writes it.
    if (!staticId.empty())
        e.Add<StaticStringSetterScript>(staticId, caps);
    return label;
}

Text& Sign(Element& parent, const std::string& name, const std::string& glyph, float size,
           Tone color) {
    Text& sign = Label(parent, name, glyph, size, color);
    sign.followsTextScale = false;
    return sign;
}

namespace {

// Both button kinds are made here and differ only in tones, caps and outline. The background image
// sits on the same element as the Button, so the whole 880 x 150 box takes the press.
LabelledButton MakeButton(Element& parent, const std::string& name, const std::string& staticId,
                          const std::string& labelName, bool caps, Tone background, Tone foreground,
                          Tone border) {
    Element& e = parent.AddChild(name);
    e.rect().sizeDelta = {880, 150};
    e.Add<LayoutElement>(-1, 150);
    auto& bg = e.Add<Image>(background);
    bg.cornerRadius = 28;
    // A border whose role is None asks for no outline, and then no outline child is made.
    if (border.role != ColorRole::None) {
        Element& outline = e.AddChild(name + "Border");
        Stretch(outline);
        auto& line = outline.Add<Image>(border);
        line.cornerRadius = 28;
        line.borderWidth = 4;
        // The outline covers the whole button, so it must let presses through to the element
        // below.
        line.raycastTarget = false;
    }
    Text& label =
        Label(e, labelName.empty() ? name + "Text" : labelName, "", 44, foreground, staticId, caps);
    label.alignment = Alignment::Center;
    label.bold = true;
    // A long translation shrinks to fit, from 44 down to 26, instead of running out of the button.
    label.bestFit = true;
    label.minFontSize = 26;
    Stretch(label.element(), 24, 8, 24, 8);
    return {e.Add<Button>(), label};
}

}  // namespace

LabelledButton PrimaryButton(Element& parent, const std::string& name, const std::string& staticId,
                             const std::string& labelName, bool caps) {
    return MakeButton(parent, name, staticId, labelName, caps, palette::kPrimary,
                      palette::kOnPrimary, Tone{});
}

LabelledButton SecondaryButton(Element& parent, const std::string& name,
                               const std::string& staticId, const std::string& labelName) {
    return MakeButton(parent, name, staticId, labelName, false, palette::kSurface,
                      palette::kPrimaryDark, palette::kPrimary);
}

Toggle& ToggleRow(Element& parent, const std::string& name, const std::string& labelName) {
    Element& row = parent.AddChild(name);
    row.rect().sizeDelta = {880, kTouchHeight};
    row.Add<LayoutElement>(-1, kTouchHeight);
    // Invisible, but it makes the full width of the row pressable at the touch height of 56 *
    // 2.625 = 147 units, though the visible box is only 72.
    auto& hit = row.Add<Image>(palette::kClear);
    hit.raycastTarget = true;

    Element& box = Panel(row, name + "Box", palette::kSurface, 14);
    Place(box, {0, 0.5f}, {8, 0}, {72, 72}, {0, 0.5f});
    Element& outline = box.AddChild(name + "BoxBorder");
    Stretch(outline);
    auto& line = outline.Add<Image>(palette::kPrimary);
    line.cornerRadius = 14;
    line.borderWidth = 5;
    Element& check = Panel(box, name + "Checkmark", palette::kPrimary, 8);
    // Insets of 14 in the 72-unit box leave a mark of 44 x 44.
    Stretch(check, 14, 14, 14, 14);

    Text& label = Label(row, labelName, "", 40, palette::kText);
    label.alignment = Alignment::Left;
    label.bestFit = true;
    label.minFontSize = 24;
    // The box ends at 8 + 72 = 80, so the label starts 30 units to its right.
    Stretch(label.element(), 110, 0, 0, 0);

    auto& toggle = row.Add<Toggle>();
    toggle.graphic = &check;
    // The row starts off without running listeners; `graphic` is set before this so that the
    // toggle already knows its check mark.
    toggle.SetIsOnWithoutNotify(false);
    return toggle;
}

TextInputParts TextInput(Element& parent, const std::string& name, const std::string& placeholderId,
                         const std::string& placeholderName) {
    Element& e = parent.AddChild(name);
    e.rect().sizeDelta = {880, 150};
    e.Add<LayoutElement>(-1, 150);
    auto& bg = e.Add<Image>(palette::kSurface);
    bg.cornerRadius = 24;
    Element& outline = e.AddChild(name + "Border");
    Stretch(outline);
    auto& line = outline.Add<Image>(palette::kOutline);
    line.cornerRadius = 24;
    line.borderWidth = 4;
    line.raycastTarget = false;

    // The placeholder: one line, as large as the text size asks while it fits the field.
    Text& placeholder = Label(e, placeholderName, "", 48, palette::kMuted, placeholderId);
    placeholder.alignment = Alignment::Left;
    placeholder.wrap = false;
    placeholder.bestFit = true;
    placeholder.minFontSize = 28;
    // The same side insets as the text area below, so the hint and the typed text start at the
    // same place.
    Stretch(placeholder.element(), 40, 0, 40, 0);
    // The typed text shows inside its room only: a longer one slides within it.
    Element& area = e.AddChild("TextArea");
    Stretch(area, 40, 0, 40, 0);
    // Clips the text, which does not wrap and so can become wider than the field.
    area.Add<Mask>();
    Text& text = Label(area, "Text", "", 52, palette::kText);
    text.alignment = Alignment::Left;
    text.bold = true;
    text.wrap = false;
    Stretch(text.element());

    // A child of the field and not of the masked area, so the mask does not cut it.
    Element& caret = Panel(e, "Caret", palette::kPrimary, 2);
    caret.rect().sizeDelta = {5, 64};
    caret.Get<Image>()->raycastTarget = false;
    caret.SetActive(false);

    // Added once its parts exist, because it works on them through these pointers.
    auto& field = e.Add<InputField>();
    field.textComponent = &text;
    field.placeholder = &placeholder.element();
    field.caret = &caret;
    field.textArea = &area;
    return {field, text, placeholder, area};
}

namespace {
// The bar is a child of the viewport, not of the content, so it does not scroll away. The
// ScrollIndicator also sits on the viewport, which stays active while the bar itself is hidden.
void AddScrollIndicator(Element& viewport, ScrollView& scroll) {
    Element& bar =
        Panel(viewport, viewport.name() + "Indicator", palette::kMuted.WithAlpha(0.7f), 6);
    bar.Get<Image>()->raycastTarget = false;
    bar.SetActive(false);
    auto& indicator = viewport.Add<ScrollIndicator>();
    indicator.view = &scroll;
    indicator.bar = &bar;
}
}  // namespace

Element& ScrollColumn(Element& parent, const std::string& name, float top, float bottom,
                      float padding, float spacing) {
    Element& viewport = parent.AddChild(name);
    Stretch(viewport, 0, top, 0, bottom);
    viewport.Add<Image>(palette::kClear);  // takes the drags
    viewport.Add<Mask>();
    auto& scroll = viewport.Add<ScrollView>();
    Element& content = viewport.AddChild(name + "Content");
    auto& column = content.Add<VerticalLayoutGroup>();
    // In the order left, right, top, bottom: the default padding of 60 gives 60, 60, 45 and 90,
    // with the extra room at the end of the scroll.
    column.padding = {padding, padding, padding * 0.75f, padding * 1.5f};
    column.spacing = spacing;
    column.fitContent = true;
    // Padding and content together stay within kColumnWidth: 1080 - 2 * 60 = 960 by default. A
    // caller that wants two columns side by side has to raise this on the returned content's
    // layout group.
    column.maxInnerWidth = kColumnWidth - 2 * padding;
    scroll.content = &content;
    AddScrollIndicator(viewport, scroll);
    return content;
}

Element& SideBySide(Element& parent, const std::string& name, float spacing) {
    Element& row = parent.AddChild(name);
    auto& group = row.Add<HorizontalLayoutGroup>();
    group.spacing = spacing;
    group.expandMain = true;
    // Compared with the row's width, not the screen's. In a ScrollColumn left at its inner width
    // of 960 the row is below 1100 and stacks even on a wide screen.
    group.stackBelowWidth = kSideBySideWidth;
    return row;
}

Element& ColumnIn(Element& row, const std::string& name, float spacing, float sidePadding,
                  float maxInnerWidth) {
    Element& column = row.AddChild(name);
    auto& group = column.Add<VerticalLayoutGroup>();
    group.padding = {sidePadding, sidePadding, 0, 0};
    group.spacing = spacing;
    group.maxInnerWidth = maxInnerWidth;
    return column;
}

DialogParts DialogCard(Element& parent, const std::string& name, float width, float padding,
                       float spacing) {
    Element& card = Panel(parent, name, palette::kSurface, 36);
    // The height of 0 is only a start value; the FitToContent added below sets it from the
    // content.
    Place(card, {0.5f, 0.5f}, {0, 0}, {width, 0});
    Element& viewport = card.AddChild(name + "Scroll");
    Stretch(viewport);
    viewport.Add<Image>(palette::kClear);  // takes the drags
    viewport.Add<Mask>();
    auto& scroll = viewport.Add<ScrollView>();
    Element& content = viewport.AddChild(name + "Content");
    auto& column = content.Add<VerticalLayoutGroup>();
    column.padding = {padding, padding, padding, padding};
    column.spacing = spacing;
    column.fitContent = true;
    scroll.content = &content;
    AddScrollIndicator(viewport, scroll);
    // Measures the content, not the viewport, since the viewport is stretched to the card and
    // would only give back the card's own height.
    auto& fit = card.Add<FitToContent>();
    fit.content = &content;
    fit.margin = 40;
    return {card, content};
}

HeaderParts Header(Element& root, const std::string& titleName, float height,
                   const std::string& backName) {
    Element& header = Panel(root, "Header", palette::kBar);
    TopBand(header, 0, height);
    Element& back = header.AddChild(backName);
    Place(back, {0, 0.5f}, {24, 0}, {150, 150}, {0, 0.5f});
    back.Add<Image>(palette::kClear);
    Text& arrow = Sign(back, "BackArrow", "‹", 110, palette::kOnBar);
    arrow.alignment = Alignment::Center;
    // The top margin of -20 makes the arrow's box 20 units taller and moves its centre up by 10,
    // which lifts the glyph within the touch area.
    Stretch(arrow.element(), 0, -20, 0, 0);
    Button& backButton = back.Add<Button>();
    Text& title = Label(header, titleName, "", 46, palette::kOnBar);
    title.SetMarkTone(ColorRole::BarMark);
    title.bold = true;
    title.alignment = Alignment::Left;
    title.bestFit = true;
    title.minFontSize = 26;
    title.wrap = false;
    // The back button ends at 24 + 150 = 174, so a left inset of 190 keeps the title 16 units
    // clear of it.
    Stretch(title.element(), 190, 0, 40, 0);
    return {header, title, backButton};
}

ChoiceRowParts ChoiceRow(Element& parent, const std::string& name, const std::string& text,
                         float fontSize) {
    Element& row = parent.AddChild(name);
    // Drawn in the background's colour, so it does not stand out, but it gives the row a surface
    // to press. The caller adds the press handling.
    auto& hit = row.Add<Image>(palette::kBackground);
    hit.cornerRadius = 20;
    auto& group = row.Add<VerticalLayoutGroup>();
    // The label's one line at 100 % fills a touch's height with these paddings.
    const float vertical = std::max(16.0f, (kTouchHeight - fontSize * 1.25f) / 2);
    // At the default size of 40 a line takes 50 units, so (147 - 50) / 2 = 48.5 above and below
    // make exactly 147. From size 92 up the minimum of 16 applies and the row grows. The left 96
    // clears the ring, which ends at 68.
    group.padding = {96, 16, vertical, vertical};
    group.fitContent = true;

    Element& ring = Panel(row, "SelectionRing", palette::kOutline, 22);
    // Taken out of the column, which would otherwise stack the ring and the dot above the label as
    // rows of their own.
    ring.Add<LayoutElement>().ignoreLayout = true;
    Place(ring, {0, 0.5f}, {24, 0}, {44, 44}, {0, 0.5f});
    ring.Get<Image>()->borderWidth = 4;
    ring.Get<Image>()->raycastTarget = false;
    Element& circle = Panel(row, "selectionCircle", palette::kPrimary, 14);
    circle.Add<LayoutElement>().ignoreLayout = true;
    // Shares the ring's centre: 32 + 28 / 2 = 46 = 24 + 44 / 2.
    Place(circle, {0, 0.5f}, {32, 0}, {28, 28}, {0, 0.5f});
    circle.Get<Image>()->raycastTarget = false;

    Text& label = Label(row, "OptionText", text, fontSize, palette::kText);
    label.alignment = Alignment::Left;
    return {row, circle, label};
}

Text& Paragraph(Element& column, const std::string& name, float size, bool bold, Tone color) {
    Text& text = Label(column, name, "", size, color);
    text.bold = bold;
    text.lineSpacing = 1.12f;
    return text;
}

// Playing "FadeOut" raises the group's alpha over 0.35 seconds and then calls OnFadeOutComplete on
// the FaderManager, which is where leaving the screen continues.
Element& Fader(Element& root) {
    Element& fader = root.AddChild("Fader");
    Stretch(fader);
    auto& image = fader.Add<Image>(palette::kStage);
    image.raycastTarget = true;  // the screen is leaving: no more presses
    auto& group = fader.Add<CanvasGroup>();
    group.alpha = 0;
    auto& anim = fader.Add<Animator>();
    auto& manager = fader.Add<FaderManager>();
    manager.fader = &fader;
    AnimationClip clip;
    clip.duration = 0.35;
    clip.apply = Callback(group, [](CanvasGroup& g, float t) { g.alpha = t; });
    clip.onEnd = Callback(manager, &FaderManager::OnFadeOutComplete);
    anim.clips["FadeOut"] = clip;
    // Kept inactive until a fade is wanted, because its raycast target covers the whole screen.
    fader.SetActive(false);
    return fader;
}

Element& NotificationBox(Element& root, float top) {
    Element& box = root.AddChild("NotificationBox");
    Place(box, {0.5f, 0}, {0, top}, {960, 150}, {0.5f, 0});
    auto& image = box.Add<Image>(palette::kPopup);
    image.cornerRadius = 28;
    // A display only: taps go to whatever lies under the box.
    box.Add<CanvasGroup>().blocksRaycasts = false;
    auto& group = box.Add<VerticalLayoutGroup>();
    group.padding = {44, 44, 34, 34};
    Text& text = Label(box, "notificationText", "", 40, palette::kOnPopup);
    text.alignment = Alignment::Center;
    box.Add<NotificationManager>().notificationText = &text;
    // Works on the box's height from the text and the group's padding. The minimum of 150 equals
    // the height placed above, so a short message keeps the box as drawn.
    auto& rect = box.Add<NotificationBoxRect>();
    rect.box = &group;
    rect.boxRect = &box;
    rect.text = &text;
    rect.minHeight = 150;
    // Shown above the bottom edge, clear of the field and the controls in use; never higher
    // than `top`, under the header.
    auto& placement = box.Add<MessagePlacement>();
    placement.box = &box;
    placement.minTop = top;
    box.SetActive(false);
    return box;
}

std::unique_ptr<Element> ScreenRoot(const std::string& name) {
    auto root = std::make_unique<Element>(name);
    root->Add<Image>(palette::kBackground);
    return root;
}

}  // namespace vireon::ui
