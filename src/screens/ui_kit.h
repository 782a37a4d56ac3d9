// Building blocks of the screens: the app's palette and helpers that make styled elements
// (labels, buttons, toggles, input fields) and the parts every screen shares (header, fader,
// notification box). Screens are built from these, so the whole app looks the same.
#pragma once

#include <string>

#include "platform/ui/element.h"
#include "platform/ui/geometry.h"
#include "platform/ui/theme.h"

namespace vireon {

class Button;
class Text;
class Toggle;
class InputField;

namespace ui {

// Layout units: a phone held upright is 1080 units wide; a screen wider than tall is at least
// 1280 units tall (see FrameLoop::UnitScale). About 2.6 units make one density-independent
// pixel (dp) of a phone.
inline constexpr float kUnitsPerDp = 2.625f;
// The widest a screen's column of controls and text grows: the width of the phone screen the
// screens are drawn for. On a wider screen the column stays this wide, centred, and only the
// headers and backgrounds span the whole width.
inline constexpr float kColumnWidth = 1080;
// A screen wider than tall (at least 1280 units wide, see FrameLoop::UnitScale) may set two
// columns side by side; together they grow no wider than this.
inline constexpr float kWideColumnWidth = 1800;
// Rows of columns narrower than this stack them: on every phone held upright (1080 units) the
// columns follow each other as one, on a screen wider than tall they stand side by side.
inline constexpr float kSideBySideWidth = 1100;
// The least height of anything a finger presses (a glove needs 56 dp); the visible part may
// be smaller, inside a larger touch area.
inline constexpr float kTouchHeight = 56 * kUnitsPerDp;

// Rect transform shortcuts, in layout units.
void Stretch(Element& e, float left = 0, float top = 0, float right = 0, float bottom = 0);
// Full width of the parent, `height` tall, its top `top` units below the parent's top.
void TopBand(Element& e, float top, float height, float sideMargin = 0);
// A fixed-size box with its pivot at the centre, placed at `position` from an anchor point.
void Place(Element& e, Vec2 anchor, Vec2 position, Vec2 size, Vec2 pivot = {0.5f, 0.5f});

// The helpers below return typed handles to the parts a controller holds. Each part that a
// controller field will hold is named by the caller, exactly as that field (`openButtonText`,
// `placeholder`), so flows find it by the field's name and no builder fetches it back by a
// string. A button is named after the handler it runs.

Element& Panel(Element& parent, const std::string& name, Tone color, float cornerRadius = 0);
// A label; with a staticId it shows that static UI string in the active language.
Text& Label(Element& parent, const std::string& name, const std::string& text, float size,
            Tone color = palette::kText, const std::string& staticId = "", bool caps = false);

// A button and its centred label. Converts to the Button for callers that only bind it.
struct LabelledButton {
    Button& button;
    Text& label;
    operator Button&() const { return button; }
};
// A large touch target. `labelName` names the label: the field that holds it; when no field
// holds it (empty), the button's name + "Text".
LabelledButton PrimaryButton(Element& parent, const std::string& name, const std::string& staticId,
                             const std::string& labelName = "", bool caps = true);
LabelledButton SecondaryButton(Element& parent, const std::string& name,
                               const std::string& staticId, const std::string& labelName = "");
// A toggle row: child 0 is the box with its check mark, child 1 the label `labelName`.
Toggle& ToggleRow(Element& parent, const std::string& name, const std::string& labelName);

// An input field with its typed text and its placeholder (the hint shown while it is empty).
// `textArea` is the room the text shows in (the text fills it); narrow that, not the text.
struct TextInputParts {
    InputField& field;
    Text& text;
    Text& placeholder;
    Element& textArea;
    operator InputField&() const { return field; }
};
TextInputParts TextInput(Element& parent, const std::string& name, const std::string& placeholderId,
                         const std::string& placeholderName = "placeholder");

// A vertical scroll view filling `parent` (with the given insets); returns its content, a
// column that grows with its children.
Element& ScrollColumn(Element& parent, const std::string& name, float top = 0, float bottom = 0,
                      float padding = 60, float spacing = 28);

// Columns that stand side by side on a wide screen and follow each other on a phone: a row in
// `parent` (its inner width capped at kWideColumnWidth by the parent column) that stacks below
// kSideBySideWidth. `spacing` is between the columns, across or down.
Element& SideBySide(Element& parent, const std::string& name, float spacing);
// One column of such a row, with `sidePadding` on both sides (which a phone adds to the
// margins, a wide screen to the gap) and `spacing` between its children; its children are
// never wider than `maxInnerWidth`.
Element& ColumnIn(Element& row, const std::string& name, float spacing, float sidePadding,
                  float maxInnerWidth = kColumnWidth);

// A dialog card centred in `parent` (a full-screen scrim): `width` wide and as tall as its
// content, but never taller than the screen; on a short screen its content scrolls inside.
// Children go into `content`, a column with the given padding and spacing.
struct DialogParts {
    Element& card;
    Element& content;
    operator Element&() const { return content; }
};
DialogParts DialogCard(Element& parent, const std::string& name, float width = 960,
                       float padding = 50, float spacing = 22);

// A screen header: a band with a back button on the left (named after its handler, by default
// "PreviousPageClicked") and a title named `titleName`, the field that holds it.
struct HeaderParts {
    Element& header;
    Text& title;
    Button& back;
    operator Element&() const { return header; }
};
HeaderParts Header(Element& root, const std::string& titleName, float height = 200,
                   const std::string& backName = "PreviousPageClicked");
// A sign drawn as a letter (an arrow, a close mark, an icon): a label that keeps its size at
// every text size, as pictures do.
Text& Sign(Element& parent, const std::string& name, const std::string& glyph, float size,
           Tone color = palette::kText);
// A row of a list of choices: a ring on the left with a dot in it (the mark, shown while the
// row's choice is the one made) and a label that wraps; the row grows with its text and is never
// lower than a touch.
struct ChoiceRowParts {
    Element& row;
    Element& mark;
    Text& label;
};
ChoiceRowParts ChoiceRow(Element& parent, const std::string& name, const std::string& text,
                         float fontSize = 40);
// A paragraph label for long text inside a column.
Text& Paragraph(Element& column, const std::string& name, float size = 36, bool bold = false,
                Tone color = palette::kText);

// The full-screen fade overlay (element "Fader" with its FaderManager and "FadeOut" clip).
Element& Fader(Element& root);
// The notification box (element "NotificationBox", its label "notificationText"): above the
// bottom of the screen, clear of what the user is working with (MessagePlacement), and never
// higher than `top`.
Element& NotificationBox(Element& root, float top = 260);
// The screen's root: a full-screen element with the background colour.
std::unique_ptr<Element> ScreenRoot(const std::string& name = "Canvas");

}  // namespace ui
}  // namespace vireon
