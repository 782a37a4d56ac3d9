// The main menu of the cabin flow ("MainMenu"): the cabin view, the language settings, another
// sync and the guide flow. The screen has no controller of the cabin flow's own; the small
// script below gives it the back key (to "CabinLogin") and opens and closes the language panel.
#include "cabin/cabin_store.h"
#include "core/app_services.h"
#include "core/fader_manager.h"
#include "core/preference_keys.h"
#include "core/settings_manager.h"
#include "languages/language_settings_script.h"
#include "platform/storage/preferences.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
#include "screens/cabin_screens.h"
#include "screens/ui_kit.h"

namespace vireon {

namespace {

// Used for the banner, the top of the menu column and the language panel, so that the panel and
// the menu can take turns in the space below the banner.
constexpr float kBannerHeight = 220;

class MainMenuScript : public Component {
public:
    LanguageSettingsScript* lss = nullptr;
    Element* languageSelection = nullptr;
    Element* menu = nullptr;
    Text* serialText = nullptr;
    // What the last sync did, under the entries; hidden before the first sync.
    Element* syncSummary = nullptr;
    Text* syncSummaryText = nullptr;

    void Start() override {
        if (serialText)
            serialText->text = AppServices::Prefs().GetString(guide_keys::kLastSerial);
        std::string summary = AppServices::Prefs().GetString(cabin_keys::kLastSyncSummary);
        if (syncSummaryText)
            syncSummaryText->text = summary;
        if (syncSummary)
            syncSummary->SetActive(!summary.empty());
        if (lss)
            lss->Init();
    }
    void Update() override {
        auto* loop = FrameLoop::Current();
        if (loop && loop->input().BackPressed()) {
            if (lss && lss->languageSelectionUp)
                LanguageButtonOnClick();
            else
                loop->LoadScreen("CabinLogin");
        }
    }
    void LanguageButtonOnClick() {
        if (!lss || !languageSelection)
            return;
        lss->languageSelectionUp = !lss->languageSelectionUp;
        languageSelection->SetActive(lss->languageSelectionUp);
        if (menu)
            menu->SetActive(!lss->languageSelectionUp);
    }
};

// A menu entry: a large card button with a title and a line under it; it grows with its texts
// (a larger text size) and is never lower than 210.
Button& MenuEntry(Element& column, const std::string& name, const std::string& title,
                  const std::string& line, bool primary) {
    constexpr float kHeadingSize = 50, kLineSize = 34, kSpacing = 4, kLeast = 210;
    Element& e = column.AddChild(name);
    e.Add<Image>(primary ? palette::kPrimary : palette::kSurface).cornerRadius = 32;
    auto& group = e.Add<VerticalLayoutGroup>();
    const float vertical = (kLeast - 1.25f * (kHeadingSize + kLineSize) - kSpacing) / 2;
    group.padding = {56, 120, vertical, vertical};
    group.spacing = kSpacing;
    group.fitContent = true;
    if (!primary) {
        Element& outline = e.AddChild(name + "Border");
        outline.Add<LayoutElement>().ignoreLayout = true;
        ui::Stretch(outline);
        auto& border = outline.Add<Image>(palette::kOutline);
        border.cornerRadius = 32;
        border.borderWidth = 3;
        border.raycastTarget = false;
    }
    Tone ink = primary ? palette::kOnPrimary : palette::kText;
    Text& heading = ui::Label(e, name + "Text", title, kHeadingSize, ink);
    heading.bold = true;
    ui::Label(e, name + "Line", line, kLineSize,
              primary ? palette::kOnPrimary.WithAlpha(0.85f) : palette::kMuted);
    Text& chevron = ui::Sign(e, name + "Chevron", "›", 90, ink);
    chevron.alignment = Alignment::Center;
    chevron.element().Add<LayoutElement>().ignoreLayout = true;
    ui::Place(chevron.element(), {1, 0.5f}, {-30, -8}, {80, 120}, {1, 0.5f});
    return e.Add<Button>();
}

}  // namespace

std::unique_ptr<Element> BuildMainMenu() {
    auto root = ui::ScreenRoot();
    Element& holder = root->AddChild("MainMenu");
    auto& script = holder.Add<MainMenuScript>();

    // The entries and what the last sync did scroll on a screen too short for them all.
    Element& column = ui::ScrollColumn(*root, "Menu", kBannerHeight, 0, 80, 34);
    column.Get<VerticalLayoutGroup>()->padding = {80, 80, 70, 60};
    // The screen-changing entries run GoToScene; they are named after it and its target.
    auto& goTo = holder.Add<GoToScene>();
    auto go = [&goTo](const char* screen) {
        return Callback(goTo, [screen](GoToScene& target) { target.OnClick(screen); });
    };
    MenuEntry(column, "GoToScene_CabinView", "Cabin view", "Look round the cabin and its controls",
              true)
        .AddListener(go("CabinView"));
    MenuEntry(column, "LanguageButtonOnClick", "Languages", "Language of the cabin texts", false)
        .AddListener(Callback(script, &MainMenuScript::LanguageButtonOnClick));
    MenuEntry(column, "GoToScene_CabinLogin", "Sync again", "Fetch the latest cabin content", false)
        .AddListener(go("CabinLogin"));
    MenuEntry(column, "GoToScene_LoginPage", "Guide", "The machine's field guide", false)
        .AddListener(go("LoginPage"));
    {
        Button& settings = MenuEntry(column, "GoToScene_Settings", "", "", false);
        Element& e = settings.element();
        auto& entry = e.Add<SettingsEntry>();
        entry.label = e.Find("GoToScene_SettingsText")->Get<Text>();
        entry.line = e.Find("GoToScene_SettingsLine")->Get<Text>();
        settings.AddListener(Callback(entry, &SettingsEntry::OnClick));
    }
    Element& summary = column.AddChild("syncSummary");
    auto& lines = summary.Add<VerticalLayoutGroup>();
    lines.padding = {56, 56, 10, 0};
    lines.spacing = 8;
    lines.fitContent = true;
    ui::Paragraph(summary, "SyncSummaryTitle", 34, true, palette::kMuted).text = "Last sync";
    script.syncSummaryText = &ui::Paragraph(summary, "syncSummaryText", 34, false, palette::kMuted);
    script.syncSummary = &summary;
    script.menu = column.parent();

    Element& banner = cabin_ui::Banner(*root, "Cabin controls", kBannerHeight);
    // The title above the serial, in a band of its own that it shrinks to fit.
    ui::Stretch(*banner.Find("HeaderTitle"), 60, 34, 300, 86);
    Text& serial = ui::Label(banner, "serialText", "", 34, palette::kOnBar.WithAlpha(0.85f));
    serial.alignment = Alignment::Left;
    ui::Stretch(serial.element(), 60, 134, 300, 14);
    script.serialText = &serial;

    script.lss = &cabin_ui::LanguagePanel(*root, kBannerHeight);
    script.languageSelection = script.lss->languageSettings;
    auto done = ui::SecondaryButton(*script.languageSelection, "LanguageButtonOnClick", "");
    done.label.text = "Done";
    done.button.AddListener(Callback(script, &MainMenuScript::LanguageButtonOnClick));
    ui::Fader(*root);
    return root;
}

}  // namespace vireon
