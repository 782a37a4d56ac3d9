#include "cabin/layout_sync.h"

#include "cabin/cabin_store.h"
#include "cabin/get_downloadables.h"
#include "cabin/login_manager.h"
#include "cabin/model/layout_records.h"
#include "core/app_services.h"
#include "core/static_variables.h"
#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"
#include "platform/storage/preferences.h"
#include "platform/ui/graphics.h"
#include "platform/ui/widgets.h"

namespace vireon {

namespace {

namespace keys = cabin_keys;
using cabin_values::IsAsset;

constexpr const char* kCabinLayoutName = "Cabin";

Preferences& Prefs() {
    return AppServices::Prefs();
}

bool IsTopLevel(const std::string& parent) {
    return parent.empty() || parent == " ";
}

// The extension of a media file: the second piece of the name split at ".".
std::string MediaExtension(const std::string& fileName) {
    std::size_t first = fileName.find('.');
    if (first == std::string::npos)
        return "";
    std::size_t second = fileName.find('.', first + 1);
    return fileName.substr(first + 1, second == std::string::npos ? second : second - first - 1);
}

}  // namespace

void LayoutSync::CountAssets(const DataJson& data) {
    assetsTotal_ = 0;
    assetsDone_ = 0;
    for (const LayoutData& layout : data.layouts) {
        if (!layout.background.empty())
            ++assetsTotal_;
        for (const ButtonData& button : layout.buttons)
            assetsTotal_ +=
                IsAsset(button.image) + IsAsset(button.video) + IsAsset(button.subtitles);
        for (const MediaData& media : layout.medias)
            assetsTotal_ += media.type == "video" ? 2 : media.type == "image" ? 1 : 0;
    }
    ShowSyncProgress();
}

void LayoutSync::ShowSyncProgress() {
    if (!login_.syncProgressText)
        return;
    login_.syncProgressText->text =
        assetsTotal_ == 0
            ? ""
            : "Downloading " + std::to_string(assetsDone_) + " of " + std::to_string(assetsTotal_);
}

Task<> LayoutSync::Download(std::string item, int type, std::string id, std::string lang,
                            std::string extension) {
    // The downloading contract, with the download run as a child of this task: it clears the
    // flag when it ends, and this task goes on in the same step instead of a frame later, so a
    // sync of many assets is not held to one asset per frame.
    StaticVariables::downloading = true;
    Task<> download = GetDownloadables(std::move(item), static_cast<DownloadableType>(type),
                                       std::move(id), std::move(lang), std::move(extension), false);
    co_await download;
    ++assetsDone_;
    ShowSyncProgress();
}

void LayoutSync::DownloadButtonsAhead(const LayoutData& layout) {
    // In the order StoreLayout asks for them, so each one it waits for is the next to arrive.
    // Only the buttons' assets: whatever the layout asks for later waits behind no more than
    // these, well inside its own time-out.
    {
        for (const ButtonData& button : layout.buttons) {
            if (IsAsset(button.image))
                DownloadAhead(button.image, DownloadableType::Image, button.unique_id, button.lang,
                              "");
            if (IsAsset(button.video))
                DownloadAhead(button.video, DownloadableType::Video, button.unique_id, button.lang,
                              "");
            if (IsAsset(button.subtitles))
                DownloadAhead(button.subtitles, DownloadableType::Subtitle, button.unique_id,
                              button.lang, "");
        }
    }
}

LayoutSync::LayoutSync(LoginManager& login) : login_(login) {}

Task<std::string> LayoutSync::StoreLayout(LayoutData layout, std::string topLevelLayouts) {
    bool cabin = PlaceLayout(layout, topLevelLayouts);
    Task<> background = StoreBackground(layout, cabin);
    co_await background;
    Prefs().SetString(keys::LayoutShown(layout.unique_id), layout.shown);
    Task<> buttons = StoreButtons(layout, cabin);
    co_await buttons;
    Task<> medias = StoreMedias(layout);
    co_await medias;
    co_return topLevelLayouts;
}

bool LayoutSync::PlaceLayout(const LayoutData& layout, std::string& topLevelLayouts) {
    const std::string& id = layout.unique_id;
    Prefs().SetString(keys::LayoutName(layout.lang, id), layout.name);
    if (layout.ar == "true")
        Prefs().SetString(keys::LayoutArTag(id), layout.ar_picture);

    // The cabin picture is the top-level layout named "Cabin"; the view shows it as the cabin,
    // not as a controller panel.
    bool topLevel = IsTopLevel(layout.parent_controller);
    std::string cabinKey = keys::SerialCabinLayout(login_.serial);
    if (topLevel && layout.name == kCabinLayoutName)
        Prefs().SetString(cabinKey, id);
    bool cabin = topLevel && !id.empty() && Prefs().GetString(cabinKey) == id;
    if (topLevel) {
        if (!cabin)
            topLevelLayouts = id_list::Add(topLevelLayouts, id);
    } else {
        std::string key = keys::LayoutSublayouts(layout.parent_controller);
        Prefs().SetString(key, id_list::Add(Prefs().GetString(key), id));
    }
    return cabin;
}

Task<> LayoutSync::StoreBackground(const LayoutData& layout, bool cabin) {
    const std::string& id = layout.unique_id;
    if (layout.background.empty()) {
        Log::Info("Layout " + id + " has no background");
        co_return;
    }
    // Tested under the name it is stored under, so it is not fetched again on every sync.
    std::string stored = cabin_values::RemoveBlanks(layout.background);
    std::string path = login_.targetPath + "LayoutImages/" + stored;
    if (cabin_values::IsSafeName(stored) && FileSystem::Exists(path)) {
        Prefs().SetString(keys::LayoutBackground(id), path);
        ++assetsDone_;
        ShowSyncProgress();
    } else {
        Task<> download =
            Download(layout.background, static_cast<int>(DownloadableType::Layout), id, "", "");
        co_await download;
    }
    if (cabin)
        Prefs().SetString(keys::SerialCabinBackground(login_.serial),
                          Prefs().GetString(keys::LayoutBackground(id)));
}

Task<> LayoutSync::StoreButtons(const LayoutData& layout, bool cabin) {
    const std::string& id = layout.unique_id;
    Slider* loadingBar = login_.loadingBar;
    if (loadingBar) {
        loadingBar->maxValue = static_cast<float>(layout.buttons.size() + 1);
        loadingBar->SetValue(0);
    }
    if (layout.buttons.empty())
        Log::Info("Layout " + id + " has no buttons");
    std::string buttons = Prefs().GetString(keys::LayoutButtons(id));
    DownloadButtonsAhead(layout);
    int done = 0;
    for (const ButtonData& button : layout.buttons) {
        const std::string& bid = button.unique_id;
        Log::Info("Button: " + bid);
        buttons = id_list::Add(buttons, bid);
        Log::Info("Layout" + id + " has " + buttons);
        if (loadingBar)
            loadingBar->SetValue(static_cast<float>(done + 1));
        StoreButtonTexts(button);
        Task<> assets = DownloadButtonAssets(button);
        co_await assets;
        StoreButtonLink(button);
        ++done;
    }
    if (!layout.buttons.empty()) {
        Prefs().SetString(keys::LayoutButtons(id), buttons);
        if (cabin) {
            std::string key = keys::SerialCabinButtons(login_.serial);
            std::string list = Prefs().GetString(key);
            for (const std::string& member : id_list::Members(buttons))
                list = id_list::Add(list, member);
            Prefs().SetString(key, list);
        }
    }
}

void LayoutSync::StoreButtonTexts(const ButtonData& button) {
    const std::string& bid = button.unique_id;
    const std::string& lang = button.lang;
    Prefs().SetString(keys::ButtonName(lang, bid), button.name);
    Prefs().SetString(keys::ButtonDescription(lang, bid), button.description);
    Prefs().SetString(keys::ButtonShown(lang, bid), button.shown);
    Prefs().SetString(keys::ButtonPosition(bid), cabin_values::FormatPosition(button.x, button.y));
    if (IsAsset(button.image)) {
        Prefs().SetFloat(keys::ButtonImageWidth(bid), button.width);
        Prefs().SetFloat(keys::ButtonImageHeight(bid), button.heigth);
    }
}

Task<> LayoutSync::DownloadButtonAssets(const ButtonData& button) {
    const std::string& bid = button.unique_id;
    const std::string& lang = button.lang;
    if (IsAsset(button.image)) {
        Log::Info("Starting download");
        Task<> download =
            Download(button.image, static_cast<int>(DownloadableType::Image), bid, lang, "");
        co_await download;
    }
    if (IsAsset(button.video)) {
        Task<> download =
            Download(button.video, static_cast<int>(DownloadableType::Video), bid, lang, "");
        co_await download;
    }
    if (IsAsset(button.subtitles)) {
        Task<> download =
            Download(button.subtitles, static_cast<int>(DownloadableType::Subtitle), bid, lang, "");
        co_await download;
    }
}

void LayoutSync::StoreButtonLink(const ButtonData& button) {
    const std::string& bid = button.unique_id;
    if (button.layoutButton == "true") {
        Prefs().SetString(keys::ButtonLayoutButton(bid), "true");
        std::string target = cabin_values::RemoveBlanks(button.targetLayout);
        Log::Info("Button " + bid + " is layout button for " + target);
        Prefs().SetString(keys::ButtonTargetLayout(bid), target);
    } else {
        Prefs().SetString(keys::ButtonLayoutButton(bid), "false");
    }
}

Task<> LayoutSync::StoreMedias(const LayoutData& layout) {
    const std::string& id = layout.unique_id;
    if (layout.medias.empty())
        Log::Info("Layout " + id + " has no media");
    std::string medias = Prefs().GetString(keys::LayoutMedias(id));
    for (const MediaData& media : layout.medias) {
        const std::string& mid = media.unique_id;
        const std::string& lang = layout.lang;
        if (!id_list::Contains(medias, mid)) {
            medias = id_list::Add(medias, mid);
            Log::Info("Added media with id " + mid + " to layout with id " + id);
        }
        Prefs().SetString(keys::MediaShown(lang, mid), media.shown);
        Prefs().SetString(keys::MediaDescription(lang, mid), media.description);
        Prefs().SetString(keys::MediaName(lang, mid), media.mediaName);
        std::string extension = MediaExtension(media.fileName);
        if (media.type != "video" && media.type != "image")
            continue;
        Prefs().SetString(keys::MediaType(mid), media.type);
        if (extension.empty()) {
            Log::Warn("Media " + mid + " has a file name without an extension: " + media.fileName);
            ++assetsDone_;
            ShowSyncProgress();
        } else {
            Task<> download = Download(media.fileName, static_cast<int>(DownloadableType::Media),
                                       mid, "", extension);
            co_await download;
        }
        if (media.type == "video") {
            Task<> download = Download(media.mediaName, static_cast<int>(DownloadableType::Media),
                                       mid, lang, "srt");
            co_await download;
        }
    }
    if (!layout.medias.empty()) {
        Log::Info("Layout " + id + " has medias: " + medias);
        Prefs().SetString(keys::LayoutMedias(id), medias);
    }
}

}  // namespace vireon
