/*
 * Keeps the light and dark colour of each role and answers with the one for the active theme.
 * ThemeColor finds a role by its enum number, Resolve applies a tone's opacity on top, and
 * RecolourTree makes the graphics of a tree follow the theme. SetThemeKind itself recolours
 * nothing: it switches the kind and raises a counter by which others notice the change. Both
 * values are shared without a lock, so they must stay on one thread.
 */
#include "platform/ui/theme.h"

#include <array>

#include "platform/ui/element.h"
#include "platform/ui/graphics.h"

namespace vireon {

namespace {

// Lookups go by the row's position; the role is stored only so that RolesInOrder can check that
// position.
struct RoleColors {
    ColorRole role;
    Color light;
    Color dark;
};

// Media (pictures, videos, the camera) is shown on a dark stage in both looks, so the stage's
// roles are the same in both; a role's opacity is the same in both looks, because a change of
// theme keeps the opacity a graphic has (see RecolourTree).
constexpr RoleColors kRoles[] = {
    {ColorRole::None, Color::Rgb(0xffffff), Color::Rgb(0xffffff)},
    {ColorRole::Clear, Color::Rgb(0xffffff, 0.f), Color::Rgb(0xffffff, 0.f)},
    {ColorRole::Background, Color::Rgb(0xf3f4f0), Color::Rgb(0x121614)},
    {ColorRole::Surface, Color::Rgb(0xffffff), Color::Rgb(0x1e2421)},
    {ColorRole::SelectedSurface, Color::Rgb(0xe3efe4), Color::Rgb(0x23392a)},
    {ColorRole::Text, Color::Rgb(0x1b1f23), Color::Rgb(0xe6e9e4)},
    {ColorRole::MutedText, Color::Rgb(0x5b6770), Color::Rgb(0xa7b2ab)},
    {ColorRole::Primary, Color::Rgb(0x2f6b3b), Color::Rgb(0x7cc58a)},
    {ColorRole::PrimaryStrong, Color::Rgb(0x1f4a28), Color::Rgb(0xa9dcb2)},
    {ColorRole::OnPrimary, Color::Rgb(0xffffff), Color::Rgb(0x0b140d)},
    {ColorRole::Bar, Color::Rgb(0x2f6b3b), Color::Rgb(0x1b3a23)},
    {ColorRole::OnBar, Color::Rgb(0xffffff), Color::Rgb(0xf1f4ef)},
    {ColorRole::Accent, Color::Rgb(0xf2b01e), Color::Rgb(0xf2b01e)},
    {ColorRole::OnAccent, Color::Rgb(0x000000), Color::Rgb(0x000000)},
    {ColorRole::Attention, Color::Rgb(0xa14a00), Color::Rgb(0xf0a35a)},
    {ColorRole::Danger, Color::Rgb(0x8a1c12), Color::Rgb(0xffb4ab)},
    {ColorRole::DangerSurface, Color::Rgb(0xfdecea), Color::Rgb(0x3a1d1a)},
    {ColorRole::NoticeSurface, Color::Rgb(0xfff6dc), Color::Rgb(0x352e18)},
    {ColorRole::Divider, Color::Rgb(0xc9cfc6), Color::Rgb(0x3c4641)},
    {ColorRole::Outline, Color::Rgb(0x7d8880), Color::Rgb(0x7f8b84)},
    {ColorRole::FocusRing, Color::Rgb(0x1a73e8), Color::Rgb(0x8ab4f8)},
    {ColorRole::Scrim, Color::Rgb(0x0d1410, 0.55f), Color::Rgb(0x000000, 0.55f)},
    {ColorRole::Mark, Color::Rgb(0xffe6a0), Color::Rgb(0x4a3a00)},
    {ColorRole::BarMark, Color::Rgb(0x173a1f), Color::Rgb(0x0b1e10)},
    {ColorRole::Placeholder, Color::Rgb(0xdde2da), Color::Rgb(0x2a312d)},
    {ColorRole::LinkSurface, Color::Rgb(0xe4eee3), Color::Rgb(0x26352a)},
    {ColorRole::Popup, Color::Rgb(0x20262c, 0.94f), Color::Rgb(0x3a433e, 0.94f)},
    {ColorRole::OnPopup, Color::Rgb(0xffffff), Color::Rgb(0xffffff)},
    {ColorRole::Stage, Color::Rgb(0x0d1410), Color::Rgb(0x0d1410)},
    {ColorRole::StageSurface, Color::Rgb(0x20262c), Color::Rgb(0x20262c)},
    {ColorRole::StageBacking, Color::Rgb(0x000000), Color::Rgb(0x000000)},
    {ColorRole::OnStage, Color::Rgb(0xffffff), Color::Rgb(0xffffff)},
    {ColorRole::SectionFastGuide, Color::Rgb(0x2f6b3b), Color::Rgb(0x28603a)},
    {ColorRole::SectionSafety, Color::Rgb(0xb3261e), Color::Rgb(0x9e231c)},
    {ColorRole::SectionManual, Color::Rgb(0x2d5a7b), Color::Rgb(0x295472)},
    {ColorRole::SectionMaintenance, Color::Rgb(0x8a5a14), Color::Rgb(0x7a5012)},
    {ColorRole::OnSection, Color::Rgb(0xffffff), Color::Rgb(0xffffff)},
};
// Count comes last in the enum and so equals the number of roles. Without this check, a role added
// at the end without a row would compile and get the fallback colour.
static_assert(std::size(kRoles) == static_cast<std::size_t>(ColorRole::Count));

// Runs at compile time. Text is 5 in the enum, so its row must be kRoles[5]; swapped with
// MutedText, each would silently take the other's colour.
constexpr bool RolesInOrder() {
    for (std::size_t i = 0; i < std::size(kRoles); ++i) {
        if (static_cast<std::size_t>(kRoles[i].role) != i)
            return false;
        // Exact comparison of floats works here because both opacities are written as the same
        // literal, such as 0.55f for Scrim.
        if (kRoles[i].light.a != kRoles[i].dark.a)
            return false;
    }
    return true;
}
static_assert(RolesInOrder(), "one row per role, in the enum's order, one opacity for both");

ui::ThemeKind activeKind = ui::ThemeKind::Light;
std::uint64_t generation = 0;

}  // namespace

namespace ui {

void SetThemeKind(ThemeKind kind) {
    // Setting the kind already active leaves the counter alone, so it causes no recolouring.
    if (kind == activeKind)
        return;
    activeKind = kind;
    // A counter shows what comparing kinds would miss: going to dark and back between two looks
    // raises it by 2.
    ++generation;
}

ThemeKind CurrentThemeKind() {
    return activeKind;
}

std::uint64_t ThemeGeneration() {
    return generation;
}

}  // namespace ui

Color ThemeColor(ColorRole role, ui::ThemeKind kind) {
    const auto index = static_cast<std::size_t>(role);
    // Count, or a number cast from outside the enum, gets the opaque white of None instead of a
    // read past the table.
    if (index >= std::size(kRoles))
        return kRoles[0].light;
    return kind == ui::ThemeKind::Dark ? kRoles[index].dark : kRoles[index].light;
}

// The theme is read at the time of the call; a Color kept by the caller does not change with a
// later switch.
Color ThemeColor(ColorRole role) {
    return ThemeColor(role, activeKind);
}

Color Resolve(Tone tone) {
    Color c = ThemeColor(tone.role);
    // Opacities multiply: Scrim's 0.55 with a tone of 0.5 gives 0.275.
    return c.WithAlpha(c.a * tone.alpha);
}

// Goes through the whole subtree, parents before children, with a recursion as deep as the tree.
// The cast picks out every kind of Graphic and passes over other components.
void RecolourTree(Element& root) {
    for (const auto& component : root.components()) {
        if (auto* g = dynamic_cast<Graphic*>(component.get()))
            g->FollowTheme();
    }
    for (const auto& child : root.children())
        RecolourTree(*child);
}

}  // namespace vireon
