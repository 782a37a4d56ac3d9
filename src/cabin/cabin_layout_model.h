// The cabin view's layout model: what the view shows of the cabin content store for the serial
// synced last, read once per visit. The cabin (the top-level layout named "Cabin": its name, its
// picture and the buttons placed on it), and the layouts that open as panels: the serial's
// top-level layouts and the sub-layouts their layout buttons lead to, each with its picture and
// its shown buttons. A text missing in the active language is taken in English where the view
// has always done so (layout and button names, shown flags); the cabin's own name is not.
//
// UI thread only (the preferences store and the picture loader are).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/picture.h"
#include "platform/runtime/task.h"

namespace vireon {

enum class MediaType : std::uint8_t { Image = 0, Video = 1 };

// A media item in memory; the view creates the list empty and fills nothing in.
struct Media {
    std::string mediaName;
    PicturePtr image;
    float spriteWidth = 0;
    float spriteHeight = 0;
    std::string videoLink;
    std::string description;
    std::string subtitleLink;
    MediaType type = MediaType::Image;
    bool shown = false;
};

// One layout as the view holds it.
struct ARControllerInfo {
    std::string name;  // the layout id
    std::string id;
    PicturePtr bg;
    float spriteWidth = 0;
    float spriteHeight = 0;
    std::vector<std::string> buttonIDs;
    std::vector<Media> medias;
    std::string artag;
};

class CabinLayoutModel {
public:
    // Reads the cabin's facts and the ids of the layouts that can open for `serial`, with the
    // texts of `lang`. No picture is loaded yet.
    void Read(std::string serial, std::string lang);

    const std::string& serial() const { return serial_; }
    const std::string& language() const { return lang_; }
    // The cabin's title: the name of its layout, "Cabin" when it has none.
    std::string CabinName() const;
    // The cabin picture's file ("" when none is stored) and the ids of the buttons on it.
    const std::string& cabinPicture() const { return cabinPicture_; }
    const std::vector<std::string>& cabinButtons() const { return cabinButtons_; }
    // The serial's top-level layouts, then the sub-layouts reached from them, each once; empty
    // when the serial has no top-level layout.
    const std::vector<std::string>& layoutIds() const { return layoutIds_; }

    // Loads every layout's picture and keeps the shown layouts, in the order of layoutIds, with
    // their shown buttons (each once, in the stored order), in controllersOnLayout.
    Task<> LoadLayouts();
    std::vector<ARControllerInfo> controllersOnLayout;

    // A layout's and a button's name, in English when the language has none.
    std::string LayoutName(const std::string& id) const;
    std::string ButtonName(const std::string& id) const;
    // A button's position: pixels of its picture from the centre, x to the right and y
    // upwards; nothing when none is stored or it cannot be read.
    std::optional<std::pair<float, float>> ButtonPosition(const std::string& id) const;
    // Whether a button leads to another layout, and which.
    bool IsLayoutButton(const std::string& id) const;
    std::string TargetLayout(const std::string& id) const;

private:
    // The ids of a layout's buttons that are shown, each once.
    std::vector<std::string> ShownButtons(const std::string& layout) const;

    std::string serial_;
    std::string lang_;
    std::string cabinLayout_;
    std::string cabinPicture_;
    std::vector<std::string> cabinButtons_;
    std::vector<std::string> layoutIds_;
};

}  // namespace vireon
