// The app's colours: one table of roles for the light look and one for the dark look. Graphics
// are given a role rather than a colour; a change of theme recolours every graphic that has one
// (RecolourTree, run by the frame loop on the frame after the change), and what is built later
// takes its colours from the active theme. Pictures keep their own colours: a graphic without
// a role (ColorRole::None) is never touched.
#pragma once

#include <cstdint>

#include "platform/ui/geometry.h"

namespace vireon {

class Element;

namespace ui {

enum class ThemeKind : std::uint8_t { Light, Dark };

// Takes effect on every live screen on the next frame; screens built afterwards use it at once.
// Called on the UI thread, as the trees it recolours are the UI thread's.
void SetThemeKind(ThemeKind kind);
ThemeKind CurrentThemeKind();
// Goes up with every change of theme: the frame loop recolours its trees when it moves.
std::uint64_t ThemeGeneration();

}  // namespace ui

enum class ColorRole : std::uint8_t {
    None,             // a colour of its own (a picture's white tint): never recoloured
    Clear,            // invisible, takes touches (hit areas)
    Background,       // behind a screen's content
    Surface,          // cards, rows, fields, dialogs
    SelectedSurface,  // a chosen option's card
    Text,
    MutedText,
    Primary,        // buttons, links, marks of chosen options
    PrimaryStrong,  // a primary button's outline, a pressed link
    OnPrimary,      // text and signs on Primary
    Bar,            // headers and bands across the screen
    OnBar,          // text and signs on Bar
    Accent,         // the signal yellow of the machines (logo, markers, chosen options)
    OnAccent,       // text on Accent
    Attention,      // warnings as text
    Danger,         // errors as text, on Surface or DangerSurface
    DangerSurface,  // the band behind an error notice
    NoticeSurface,  // the band behind a remark on a page
    Divider,        // lines between parts, empty tracks of bars
    Outline,        // the outline of a control (fields, secondary buttons)
    FocusRing,
    Scrim,        // behind dialogs, the fader
    Mark,         // the band behind a search hit in a text
    BarMark,      // the same in a text on Bar
    Placeholder,  // a picture's place while it loads
    LinkSurface,  // the card of a link on a page
    Popup,        // toasts and the notification box
    OnPopup,
    Stage,         // behind pictures, videos and the camera: dark in both looks
    StageSurface,  // panels and pills over a stage
    StageBacking,  // translucent backings of controls and subtitles over a picture or video
    OnStage,       // text and signs over a stage or its backings
    SectionFastGuide,
    SectionSafety,
    SectionManual,
    SectionMaintenance,
    OnSection,
    Count
};

// The colour of a role in the given theme (the active one by default).
Color ThemeColor(ColorRole role, ui::ThemeKind kind);
Color ThemeColor(ColorRole role);

// A role and the opacity to draw it with: what graphics are given instead of a colour.
struct Tone {
    ColorRole role = ColorRole::None;
    float alpha = 1.f;
    constexpr Tone WithAlpha(float a) const { return {role, a}; }
    friend constexpr bool operator==(const Tone&, const Tone&) = default;
};
// The tone's colour in the active theme (a role's own opacity times the tone's).
Color Resolve(Tone tone);

// Sets every graphic of the subtree that has a role to its colour in the active theme, keeping
// the opacity it has now (faders and spinners animate it).
void RecolourTree(Element& root);

namespace palette {
// A picture drawn with its own colours (no tint, no role).
inline constexpr Tone kPicture{ColorRole::None};
inline constexpr Tone kClear{ColorRole::Clear};
inline constexpr Tone kBackground{ColorRole::Background};
inline constexpr Tone kSurface{ColorRole::Surface};
inline constexpr Tone kSelectedSurface{ColorRole::SelectedSurface};
inline constexpr Tone kText{ColorRole::Text};
inline constexpr Tone kMuted{ColorRole::MutedText};
inline constexpr Tone kPrimary{ColorRole::Primary};
inline constexpr Tone kPrimaryDark{ColorRole::PrimaryStrong};
inline constexpr Tone kOnPrimary{ColorRole::OnPrimary};
inline constexpr Tone kBar{ColorRole::Bar};
inline constexpr Tone kOnBar{ColorRole::OnBar};
inline constexpr Tone kAccent{ColorRole::Accent};
inline constexpr Tone kOnAccent{ColorRole::OnAccent};
inline constexpr Tone kAttention{ColorRole::Attention};
inline constexpr Tone kDanger{ColorRole::Danger};
inline constexpr Tone kDangerSurface{ColorRole::DangerSurface};
inline constexpr Tone kNoticeSurface{ColorRole::NoticeSurface};
inline constexpr Tone kBorder{ColorRole::Divider};
inline constexpr Tone kOutline{ColorRole::Outline};
inline constexpr Tone kFocusRing{ColorRole::FocusRing};
inline constexpr Tone kScrim{ColorRole::Scrim};
inline constexpr Tone kPlaceholder{ColorRole::Placeholder};
inline constexpr Tone kLinkSurface{ColorRole::LinkSurface};
inline constexpr Tone kPopup{ColorRole::Popup};
inline constexpr Tone kOnPopup{ColorRole::OnPopup};
inline constexpr Tone kStage{ColorRole::Stage};
inline constexpr Tone kStageSurface{ColorRole::StageSurface};
inline constexpr Tone kStageBacking{ColorRole::StageBacking};
inline constexpr Tone kOnStage{ColorRole::OnStage};
inline constexpr Tone kOnSection{ColorRole::OnSection};
}  // namespace palette

}  // namespace vireon
