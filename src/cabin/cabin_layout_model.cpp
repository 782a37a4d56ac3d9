/*
 * Turns stored preference strings into the lists and records the cabin view draws. Read comes
 * first: it sets the serial and language and gathers the layout ids that LoadLayouts then walks,
 * fetching pictures one after another. The name, position and target queries go back to the store
 * on each call, so they can see values changed since Read, while the id lists stay as Read found
 * them.
 */
#include "cabin/cabin_layout_model.h"

#include <algorithm>

#include "cabin/cabin_store.h"
#include "core/app_services.h"
#include "platform/media/picture_loader.h"
#include "platform/runtime/log.h"
#include "platform/storage/preferences.h"

namespace vireon {

namespace {

namespace keys = cabin_keys;

Preferences& Prefs() {
    return AppServices::Prefs();
}

// The stored text in `lang`, else in English.
template <typename Key>
std::string InLanguageOrEnglish(Key key, const std::string& lang, const std::string& id) {
    std::string text = Prefs().GetString(key(lang, id));
    // An empty text counts as missing, so a key stored as "" also falls through to English.
    return text.empty() ? Prefs().GetString(key("en", id)) : text;
}

}  // namespace

void CabinLayoutModel::Read(std::string serial, std::string lang) {
    serial_ = std::move(serial);
    lang_ = std::move(lang);
    // The parameters have been moved from, so the keys are built from the members.
    cabinLayout_ = Prefs().GetString(keys::SerialCabinLayout(serial_));
    cabinPicture_ = Prefs().GetString(keys::SerialCabinBackground(serial_));
    cabinButtons_ = id_list::Members(Prefs().GetString(keys::SerialCabinButtons(serial_)));
    layoutIds_ = id_list::Members(Prefs().GetString(keys::SerialLayouts(serial_)));
    // Sub-layouts are opened from their parents' layout buttons, so they are read as well.
    for (std::size_t i = 0; i < layoutIds_.size(); ++i) {
        // The list grows while it is walked: the index survives a reallocation, and size() is read
        // again each round, so deeper levels are followed too.
        for (const std::string& sub :
             id_list::Members(Prefs().GetString(keys::LayoutSublayouts(layoutIds_[i])))) {
            // This check also ends cycles: with "_4" at the top, 4 leading to 9 and 9 back to 4,
            // the result is 4, 9.
            if (std::find(layoutIds_.begin(), layoutIds_.end(), sub) == layoutIds_.end())
                layoutIds_.push_back(sub);
        }
    }
}

std::string CabinLayoutModel::CabinName() const {
    std::string name = Prefs().GetString(keys::LayoutName(lang_, cabinLayout_));
    return name.empty() ? "Cabin" : name;
}

// Read must not run while this waits, because it replaces the list being walked.
Task<> CabinLayoutModel::LoadLayouts() {
    for (const std::string& id : layoutIds_) {
        ARControllerInfo record;
        record.name = id;
        std::string path = Prefs().GetString(keys::LayoutBackground(id));
        if (!path.empty()) {
            Pending<Result<PicturePtr>> load = PictureLoader::Load(path);
            Result<PicturePtr> picture = co_await load;
            if (picture) {
                record.bg = *picture;
                record.spriteWidth = static_cast<float>((*picture)->width);
                record.spriteHeight = static_cast<float>((*picture)->height);
            } else {
                // The layout is still kept, without a picture and with a sprite size of 0.
                Log::Warn(picture.error());
            }
        }
        record.buttonIDs = ShownButtons(id);
        if (Prefs().GetString(keys::LayoutShown(id)) == "true")
            controllersOnLayout.push_back(std::move(record));
    }
}

std::vector<std::string> CabinLayoutModel::ShownButtons(const std::string& layout) const {
    std::vector<std::string> shown;
    for (const std::string& button :
         id_list::Members(Prefs().GetString(keys::LayoutButtons(layout)))) {
        // A flag stored in the active language wins: "false" there hides the button even if
        // English says "true".
        if (InLanguageOrEnglish(keys::ButtonShown, lang_, button) == "true" &&
            std::find(shown.begin(), shown.end(), button) == shown.end())
            shown.push_back(button);
    }
    return shown;
}

std::string CabinLayoutModel::LayoutName(const std::string& id) const {
    return InLanguageOrEnglish(keys::LayoutName, lang_, id);
}

std::string CabinLayoutModel::ButtonName(const std::string& id) const {
    return InLanguageOrEnglish(keys::ButtonName, lang_, id);
}

std::optional<std::pair<float, float>> CabinLayoutModel::ButtonPosition(
    const std::string& id) const {
    return cabin_values::ParsePosition(Prefs().GetString(keys::ButtonPosition(id)));
}

bool CabinLayoutModel::IsLayoutButton(const std::string& id) const {
    return Prefs().GetString(keys::ButtonLayoutButton(id)) == "true";
}

std::string CabinLayoutModel::TargetLayout(const std::string& id) const {
    return Prefs().GetString(keys::ButtonTargetLayout(id));
}

}  // namespace vireon
