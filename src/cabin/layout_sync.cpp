// LoginManager, the layout sync: asks the guide server for the serial's layouts changed since
// the last sync, stores every layout, button and media record in the cabin content store and
// downloads their assets strictly one after another (the `downloading` contract), then goes to
// "MainMenu". The sync never deletes: id lists only grow, and records the server no longer
// sends keep their keys and files.
#include <cstdio>

#include "cabin/cabin_store.h"
#include "cabin/login_manager.h"
#include "cabin/model/layout_records.h"
#include "core/app_services.h"
#include "core/static_variables.h"
#include "platform/net/guide_server_url.h"
#include "platform/net/http_client.h"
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

// The key that remembers which layout of a serial is its cabin picture, so that the records of
// every language of that layout are treated alike, whatever their names.
std::string CabinLayoutKey(const std::string& serial) {
    return serial + "_cabinLayout";
}

}  // namespace

void LoginManager::CountAssets(const DataJson& data) {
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

void LoginManager::ShowSyncProgress() {
    if (!syncProgressText)
        return;
    syncProgressText->text = assetsTotal_ == 0 ? ""
                                               : "Downloading " + std::to_string(assetsDone_) +
                                                     " of " + std::to_string(assetsTotal_);
}

Task<> LoginManager::Download(std::string item, int type, std::string id, std::string lang,
                              std::string extension) {
    // The downloading contract, with the download run as a child of this task: it clears the
    // flag when it ends, and this task goes on in the same step instead of a frame later, so a
    // sync of many assets is not held to one asset per frame.
    StaticVariables::downloading = true;
    Task<> download = StaticVariables::GetDownloadables(
        std::move(item), static_cast<DownloadableType>(type), std::move(id), std::move(lang),
        std::move(extension), false);
    co_await download;
    ++assetsDone_;
    ShowSyncProgress();
}

Task<> LoginManager::AskForUpdates() {
    HttpClient* http = AppServices::Http();
    if (!http || !http->NetworkReachable()) {
        StaticVariables::ShowAndroidToastMessage(
            "No Internet connection. Continuing with old data!");
        ToMainMenu();
        co_return;
    }
    std::string languages = GetLanguages();
    std::string url = StaticVariables::UrlBase() + "getLayout/" + GetLastUpdateDate() + "/" +
                      languages + "/" + ToUrlForm(serial) + "/" + StaticVariables::ApiKey();
    Pending<HttpResponse> request = http->SimpleDownload(url);
    HttpResponse response = co_await request;
    std::string error = response.error;
    Result<DataJson> data = DataJson{};
    if (error.empty()) {
        data = LayoutRecords::ReadDataJson(response.body);
        if (!data)
            error = "unreadable layouts: " + data.error();
    }
    if (!error.empty()) {
        const char* problem =
            "Problem when connecting to server. Please check your internet connection!";
        StaticVariables::ShowAndroidToastMessage(problem);
        StaticVariables::ShowAndroidToastMessage("Continuing with old data.");
        Log::Info(problem);
        Log::Error("Error: " + error);
        ToMainMenu();
        co_return;
    }

    CountAssets(*data);
    if (loadingBar)
        loadingBar->element().SetActive(true);
    std::string topLevel = Prefs().GetString(keys::SerialLayouts(serial));
    if (auto made = FileSystem::CreateDirectories(targetPath + "LayoutImages"); !made)
        Log::Error(made.error());
    for (const LayoutData& layout : data->layouts) {
        Task<std::string> store = StoreLayout(layout, topLevel);
        topLevel = co_await store;
    }
    Prefs().SetString(keys::SerialLayouts(serial), topLevel);
    Prefs().SetString(keys::kLastUpdateDate, UtcDateTextNow());
    Prefs().SetString("lastUpdateLanguages", languages);
    if (StaticVariables::foundProblem)
        StaticVariables::ShowAndroidToastMessage(
            "There was error when downloading some of the assets");
    if (firstTimeSetup)
        Prefs().SetInt(keys::kNotFirstTimeSetup, 1);
    ToMainMenu();
}

void LoginManager::DownloadButtonsAhead(const LayoutData& layout) {
    // In the order StoreLayout asks for them, so each one it waits for is the next to arrive.
    // Only the buttons' assets: whatever the layout asks for later waits behind no more than
    // these, well inside its own time-out.
    {
        for (const ButtonData& button : layout.buttons) {
            if (IsAsset(button.image))
                StaticVariables::DownloadAhead(button.image, DownloadableType::Image,
                                               button.unique_id, button.lang, "");
            if (IsAsset(button.video))
                StaticVariables::DownloadAhead(button.video, DownloadableType::Video,
                                               button.unique_id, button.lang, "");
            if (IsAsset(button.subtitles))
                StaticVariables::DownloadAhead(button.subtitles, DownloadableType::Subtitle,
                                               button.unique_id, button.lang, "");
        }
    }
}

Task<std::string> LoginManager::StoreLayout(LayoutData layout, std::string topLevelLayouts) {
    const std::string& id = layout.unique_id;
    Prefs().SetString(keys::LayoutName(layout.lang, id), layout.name);
    if (layout.ar == "true")
        Prefs().SetString(keys::LayoutArTag(id), layout.ar_picture);

    // The cabin picture is the top-level layout named "Cabin"; the view shows it as the cabin,
    // not as a controller panel.
    bool topLevel = IsTopLevel(layout.parent_controller);
    std::string cabinKey = CabinLayoutKey(serial);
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

    if (layout.background.empty()) {
        Log::Info("Layout " + id + " has no background");
    } else {
        // Tested under the name it is stored under, so it is not fetched again on every sync.
        std::string stored = cabin_values::RemoveBlanks(layout.background);
        std::string path = targetPath + "LayoutImages/" + stored;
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
            Prefs().SetString(keys::SerialCabinBackground(serial),
                              Prefs().GetString(keys::LayoutBackground(id)));
    }
    Prefs().SetString(keys::LayoutShown(id), layout.shown);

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
        const std::string& lang = button.lang;
        Log::Info("Button: " + bid);
        buttons = id_list::Add(buttons, bid);
        Log::Info("Layout" + id + " has " + buttons);
        if (loadingBar)
            loadingBar->SetValue(static_cast<float>(done + 1));
        Prefs().SetString(keys::ButtonName(lang, bid), button.name);
        Prefs().SetString(keys::ButtonDescription(lang, bid), button.description);
        Prefs().SetString(keys::ButtonShown(lang, bid), button.shown);
        Prefs().SetString(keys::ButtonPosition(bid),
                          cabin_values::FormatPosition(button.x, button.y));
        if (IsAsset(button.image)) {
            Prefs().SetFloat(keys::ButtonImageWidth(bid), button.width);
            Prefs().SetFloat(keys::ButtonImageHeight(bid), button.heigth);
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
            Task<> download = Download(button.subtitles,
                                       static_cast<int>(DownloadableType::Subtitle), bid, lang, "");
            co_await download;
        }
        if (button.layoutButton == "true") {
            Prefs().SetString(keys::ButtonLayoutButton(bid), "true");
            std::string target = cabin_values::RemoveBlanks(button.targetLayout);
            Log::Info("Button " + bid + " is layout button for " + target);
            Prefs().SetString(keys::ButtonTargetLayout(bid), target);
        } else {
            Prefs().SetString(keys::ButtonLayoutButton(bid), "false");
        }
        ++done;
    }
    if (!layout.buttons.empty()) {
        Prefs().SetString(keys::LayoutButtons(id), buttons);
        if (cabin) {
            std::string key = keys::SerialCabinButtons(serial);
            std::string list = Prefs().GetString(key);
            for (const std::string& member : id_list::Members(buttons))
                list = id_list::Add(list, member);
            Prefs().SetString(key, list);
        }
    }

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
    co_return topLevelLayouts;
}

}  // namespace vireon
