/*
 * Builds the settings screen and the row that leads to it. BuildSettingsPage adds the
 * SettingsManager first, then fills a scroll column with one card each for theme, text size and
 * language. The manager receives pointers to the titles, marks and sample text as they are made,
 * and a pressed theme or size row calls back into it with the row's own value. The language rows
 * are left to AddLanguageOptions and a LanguageManager.
 */
#include "screens/settings_page.h"

#include <string>

#include "core/settings_manager.h"
#include "languages/language_manager.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
#include "screens/language_options.h"
#include "screens/ui_kit.h"

namespace vireon {

namespace {

constexpr float kHeaderHeight = 200;

// A group of choices under its title, on a card.
Element& ChoiceGroup(Element& column, const std::string& name, Text*& title) {
    Element& card = ui::Panel(column, name, palette::kSurface, 28);
    auto& group = card.Add<VerticalLayoutGroup>();
    group.padding = {30, 30, 30, 30};
    group.spacing = 10;
    group.fitContent = true;
    // Sets the caller's pointer through the reference, so a manager field passed in is filled
    // directly.
    title = &ui::Paragraph(card, name + "Title", 36, true, palette::kMuted);
    return card;
}

}  // namespace

Element& SettingsEntryRow(Element& column, Tone color) {
    Element& row = column.AddChild("GoToScene_Settings");
    row.Add<LayoutElement>(-1, ui::kTouchHeight);
    row.Add<Image>(palette::kClear);
    Text& sign = ui::Sign(row, "SettingsIcon", "Aa", 36, color);
    sign.bold = true;
    sign.alignment = Alignment::Center;
    sign.bestFit = true;
    ui::Place(sign.element(), {0, 0.5f}, {0, 0}, {70, 80}, {0, 0.5f});
    Text& label = ui::Label(row, "SettingsText", "", 38, color);
    label.alignment = Alignment::Left;
    label.bestFit = true;
    label.minFontSize = 24;
    // The left inset of 84 clears the sign, which takes the first 70 units, and leaves a gap of
    // 14.
    ui::Stretch(label.element(), 84, 0, 0, 0);
    auto& entry = row.Add<SettingsEntry>();
    entry.label = &label;
    row.Add<Button>().AddListener(Callback(entry, &SettingsEntry::OnClick));
    return row;
}

std::unique_ptr<Element> BuildSettingsPage() {
    auto root = ui::ScreenRoot();
    Element& holder = root->AddChild("SettingsManager");
    auto& manager = holder.Add<SettingsManager>();

    ui::HeaderParts header = ui::Header(*root, "headerTitle", kHeaderHeight);
    header.back.AddListener(Callback(manager, &SettingsManager::PreviousPageClicked));
    manager.headerTitle = &header.title;

    Element& column = ui::ScrollColumn(*root, "SettingsList", kHeaderHeight, 0, 50, 30);

    Element& themes = ChoiceGroup(column, "Theme", manager.themeTitle);
    const std::pair<ThemeChoice, const char*> kThemes[] = {
        {ThemeChoice::Light, "light"}, {ThemeChoice::Dark, "dark"}, {ThemeChoice::Auto, "auto"}};
    for (auto [theme, name] : kThemes) {
        ui::ChoiceRowParts row = ui::ChoiceRow(themes, std::string("ChangeTheme_") + name, "");
        manager.themeOptions.push_back({theme, &row.mark, &row.label});
        // The value is captured by copy, because the loop variable is gone when the row is
        // pressed.
        row.row.Add<Button>().AddListener(
            Callback(manager, [theme](SettingsManager& target) { target.ChangeTheme(theme); }));
    }

    Element& sizes = ChoiceGroup(column, "TextSize", manager.textSizeTitle);
    for (int percent : DisplaySettings::kTextSizes) {
        const std::string text = std::to_string(percent) + " %";
        ui::ChoiceRowParts row =
            ui::ChoiceRow(sizes, "ChangeTextSize_" + std::to_string(percent), text);
        // A size row has its final text already, so the manager gets only its mark; a theme row
        // starts empty and hands over its label too.
        manager.textSizeOptions.push_back({percent, &row.mark});
        row.row.Add<Button>().AddListener(Callback(
            manager, [percent](SettingsManager& target) { target.ChangeTextSize(percent); }));
    }
    manager.sampleText = &ui::Paragraph(sizes, "sampleText", 36);

    Text* languageTitle = nullptr;
    Element& languages = ChoiceGroup(column, "Language", languageTitle);
    manager.languageTitle = languageTitle;
    Element& chooserHolder = languages.AddChild("languageManager");
    // The holder only carries the controller; without this it would take a place in the card's
    // column.
    chooserHolder.Add<LayoutElement>().ignoreLayout = true;
    auto& chooser = chooserHolder.Add<LanguageManager>();
    AddLanguageOptions(languages, chooser);

    // Added last, so it lies above the header and the list.
    ui::Fader(*root);
    return root;
}

}  // namespace vireon
