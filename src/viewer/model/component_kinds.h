// The names that a guide package shares with the app: the component kinds of a page row
// (`component_type`), the keys of the built-in icons (`iconname`) and of the built-in machine
// pictures (`icon` of the start page). The page screen builds its template table from these
// kinds, the start page and the page screen pick their pictures by these keys, and
// `vireon-guide check` reports a package that names anything else. One table, so the three
// cannot drift apart.
//
// Plain constant data; safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vireon {

// How the page builder fills a row element of a kind. `IconText` is never acted on by its
// value: icon rows are recognised by the kind name "icon".
enum class SetupType : std::int32_t {
    Text = 0,
    ImageText = 1,
    Button = 2,
    Thumbnail = 3,
    ThumbnailButton = 4,
    TextLink = 5,
    Video = 6,
    IconText = 7,
};

// What the row's link names, when it has one.
enum class LinkTarget : std::int32_t {
    None = 0,
    Page = 1,        // a page of the same language
    VisNav = 2,      // a visual-navigation page of the same language
    WebAddress = 3,  // the video's address on the video-sharing service (online guides)
};

struct ComponentKind {
    std::string_view name;
    SetupType setupType;
    // The row shows nothing until its picture ("imagename") has loaded.
    bool needsPicture;
    LinkTarget link;
};

inline constexpr std::string_view kIconKind = "icon";

inline constexpr std::array<ComponentKind, 9> kComponentKinds = {{
    {"text", SetupType::Text, false, LinkTarget::None},
    {"image_text", SetupType::ImageText, true, LinkTarget::None},
    {"button", SetupType::Button, true, LinkTarget::Page},
    {"thumbnail", SetupType::Thumbnail, true, LinkTarget::None},
    {"thumbnail_button", SetupType::ThumbnailButton, true, LinkTarget::Page},
    {"text_link", SetupType::TextLink, false, LinkTarget::Page},
    {"video", SetupType::Video, true, LinkTarget::WebAddress},
    {kIconKind, SetupType::IconText, false, LinkTarget::None},
    {"visnav_button", SetupType::Button, true, LinkTarget::VisNav},
}};

// A built-in picture and its key.
struct PictureKey {
    std::string_view key;
    std::string_view resource;  // under the app's resources directory
};

inline constexpr std::array<PictureKey, 5> kIconKeys = {{
    {"warning", "images/icon_warning.png"},
    {"info", "images/icon_info.png"},
    {"tool", "images/icon_tool.png"},
    {"stop", "images/icon_stop.png"},
    {"check", "images/icon_check.png"},
}};

inline constexpr std::array<PictureKey, 2> kMachineKeys = {{
    {"harvester_h8", "images/machine_harvester_h8.png"},
    {"forwarder_f6", "images/machine_forwarder_f6.png"},
}};

// The kind of that name, or null.
constexpr const ComponentKind* FindComponentKind(std::string_view name) {
    for (const ComponentKind& kind : kComponentKinds) {
        if (kind.name == name)
            return &kind;
    }
    return nullptr;
}

template <std::size_t N>
constexpr bool HasKey(const std::array<PictureKey, N>& keys, std::string_view key) {
    for (const PictureKey& k : keys) {
        if (k.key == key)
            return true;
    }
    return false;
}

}  // namespace vireon
