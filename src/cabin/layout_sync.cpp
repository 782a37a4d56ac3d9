/*
 * Turns the server's layouts answer into stored preferences and files, one layout per StoreLayout
 * call. Begin must come first: it clears the last sync's state and adds up the expected assets.
 * StoreLayout then links the layout to its parent or to the top-level list and works through
 * background, buttons and media, awaiting each step before the next. Values that count as changes
 * pass through Note and Put into layouts_ and buttons_, and Changes combines those maps with the
 * movement of the process-wide download tally. Stop sets stopped_, which the steps test around
 * their awaits, so a stopped sync still writes the id lists gathered so far.
 */
#include "cabin/layout_sync.h"

#include <cmath>

#include "cabin/asset_check.h"
#include "cabin/cabin_store.h"
#include "cabin/get_downloadables.h"
#include "cabin/login_manager.h"
#include "cabin/model/layout_records.h"
#include "core/app_services.h"
#include "core/static_variables.h"
#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"
#include "platform/storage/preferences.h"
#include "platform/ui/frame_loop.h"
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

// A parent given as a single space counts as no parent, just like an empty one.
bool IsTopLevel(const std::string& parent) {
    return parent.empty() || parent == " ";
}

// The extension of a media file: the second piece of the name split at ".".
std::string MediaExtension(const std::string& fileName) {
    std::size_t first = fileName.find('.');
    if (first == std::string::npos)
        return "";
    std::size_t second = fileName.find('.', first + 1);
    // With one dot, second is npos and serves as the length, so "clip.mp4" gives "mp4". A trailing
    // dot, as in "clip.", puts the start at the string's length, which substr accepts, and gives
    // an empty extension.
    return fileName.substr(first + 1, second == std::string::npos ? second : second - first - 1);
}

// "1 layout", "4 buttons".
std::string Counted(int n, const char* one) {
    return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The separator goes before each part but the first, and the last one gets " and ": three
        // parts give "a, b and c", two give "a and b".
        if (i > 0)
            out += i + 1 == parts.size() ? " and " : ", ";
        out += parts[i];
    }
    return out;
}

// The same clock as the `now` handed to Begin, so the two can be subtracted. Without a current
// frame loop it reads 0.
double Now() {
    FrameLoop* loop = FrameLoop::Current();
    return loop ? loop->clock().Now() : 0;
}

}  // namespace

bool SyncChanges::Nothing() const {
    return layoutsAdded + layoutsUpdated + buttonsAdded + buttonsUpdated + filesAdded +
               filesUpdated ==
           0;
}

std::string SyncChanges::Describe() const {
    if (Nothing())
        return "Nothing has changed since the last sync.";
    // Zero counts are left out, and a head with no parts gives an empty string, so no bare "Added:
    // " can appear.
    auto sentence = [](const char* head, int layouts, int buttons, int files) {
        std::vector<std::string> parts;
        if (layouts > 0)
            parts.push_back(Counted(layouts, "layout"));
        if (buttons > 0)
            parts.push_back(Counted(buttons, "button"));
        if (files > 0)
            parts.push_back(Counted(files, "file"));
        return parts.empty() ? std::string() : std::string(head) + Listed(parts) + ".";
    };
    std::string added = sentence("Added: ", layoutsAdded, buttonsAdded, filesAdded);
    std::string updated = sentence("Updated: ", layoutsUpdated, buttonsUpdated, filesUpdated);
    // Counts that are not all zero leave at least one sentence to return; the space is added only
    // between two.
    return added.empty() ? updated : updated.empty() ? added : added + " " + updated;
}

std::string SyncProgressLine(int done, int total, double elapsedSeconds) {
    if (total <= 0)
        return "";
    std::string line = "Downloading " + std::to_string(done) + " of " + std::to_string(total);
    // Requiring two finished assets also keeps the division below away from zero. A finished count
    // gets no estimate, as nothing is left to time.
    if (done < 2 || done >= total || elapsedSeconds < 3)
        return line;
    // Average time per asset so far, times the assets still to go. For 14 of 44 after 18 s this is
    // 18 / 14 * 30, about 38.6 s, which the next step rounds up to 40.
    double left = elapsedSeconds / done * (total - done);
    int seconds = std::max(static_cast<int>(std::ceil(left / 5)) * 5, 5);
    if (seconds < 60)
        return line + " · about " + std::to_string(seconds) + " s left";
    // Minutes come from the unrounded time, to the nearest one: 56 s rounds up to 60 above, so it
    // lands here and shows as 1 min, while 170 s shows as 3 min.
    int minutes = std::max(static_cast<int>(std::lround(left / 60)), 1);
    return line + " · about " + std::to_string(minutes) + " min left";
}

// Must run before the first Put for the same id. Put creates the entry itself with known false,
// and it may write the very marker that is tested here.
void LayoutSync::Note(std::map<std::string, Seen>& seen, const std::string& id,
                      const std::string& marker) {
    // Later sights of the id in the same sync are ignored, since by then the marker may have been
    // written by this sync and would make a new record look old.
    if (!seen.contains(id))
        seen[id].known = Prefs().HasKey(marker);
}

void LayoutSync::Put(std::map<std::string, Seen>& seen, const std::string& id,
                     const std::string& key, const std::string& value) {
    // The key's presence is tested as well as its value, so storing an empty value where there was
    // no key still counts as a change. Once changed is set, a later equal value doesn't clear it.
    if (!Prefs().HasKey(key) || Prefs().GetString(key) != value)
        seen[id].changed = true;
    Prefs().SetString(key, value);
}

void LayoutSync::PutFloat(std::map<std::string, Seen>& seen, const std::string& id,
                          const std::string& key, float value) {
    // Exact comparison: the smallest difference from the stored float marks the record as changed.
    if (!Prefs().HasKey(key) || Prefs().GetFloat(key) != value)
        seen[id].changed = true;
    Prefs().SetFloat(key, value);
}

// The tally runs for the whole process, so the reading taken in Reset is subtracted to get this
// sync's share.
int LayoutSync::assetsNotStored() const {
    return AssetDownloadTally().notStored - tallyAtStart_.notStored;
}

SyncChanges LayoutSync::Changes() const {
    SyncChanges changes;
    // Each bool adds 0 or 1. A record that was not known counts as added even though its values
    // were changed too, so no layout is in both counts; the buttons below follow the same rule.
    for (const auto& [id, seen] : layouts_) {
        changes.layoutsAdded += !seen.known;
        changes.layoutsUpdated += seen.known && seen.changed;
    }
    for (const auto& [id, seen] : buttons_) {
        changes.buttonsAdded += !seen.known;
        changes.buttonsUpdated += seen.known && seen.changed;
    }
    AssetTally now = AssetDownloadTally();
    changes.filesAdded = now.added - tallyAtStart_.added;
    changes.filesUpdated = now.updated - tallyAtStart_.updated;
    return changes;
}

void LayoutSync::Reset() {
    assetsTotal_ = 0;
    assetsDone_ = 0;
    stopped_ = false;
    // The baseline for assetsNotStored and for the file counts in Changes. Taken later, it would
    // hide downloads this sync had already made.
    tallyAtStart_ = AssetDownloadTally();
    layouts_.clear();
    buttons_.clear();
}

// Each asset added here has to be matched by one CountDone during the sync, or the bar would not
// end at its maximum. A change to what is downloaded therefore needs the same change here.
void LayoutSync::Begin(const DataJson& data, double now) {
    Reset();
    startedAt_ = now;
    for (const LayoutData& layout : data.layouts) {
        if (!layout.background.empty())
            ++assetsTotal_;
        for (const ButtonData& button : layout.buttons)
            assetsTotal_ +=
                IsAsset(button.image) + IsAsset(button.video) + IsAsset(button.subtitles);
        // A video counts twice, for the file and its "srt" subtitles. A layout with a background,
        // one button with image and video, and one video media gives 1 + 2 + 2 = 5.
        for (const MediaData& media : layout.medias)
            assetsTotal_ += media.type == "video" ? 2 : media.type == "image" ? 1 : 0;
    }
    ShowSyncProgress(now);
}

void LayoutSync::ShowSyncProgress(double now) {
    if (Slider* bar = login_.loadingBar) {
        // The bar and the line are the one count of the whole sync.
        bar->element().SetActive(assetsTotal_ > 0);
        // At least 1, so an answer without assets does not give the hidden bar an empty range.
        bar->maxValue = static_cast<float>(std::max(assetsTotal_, 1));
        bar->SetValue(static_cast<float>(assetsDone_));
    }
    if (login_.syncProgressText)
        login_.syncProgressText->text =
            SyncProgressLine(assetsDone_, assetsTotal_, now - startedAt_);
}

// Called for an asset that has been dealt with, whether or not it was stored: failures move the
// bar too and are told apart by assetsNotStored.
void LayoutSync::CountDone() {
    ++assetsDone_;
    ShowSyncProgress(Now());
}

Task<> LayoutSync::Download(std::string item, int type, std::string id, std::string lang,
                            std::string extension) {
    // After a stop the remaining calls fall through here without touching the flag or the count,
    // so callers need not test before each asset.
    if (stopped_)
        co_return;
    // The downloading contract, with the download run as a child of this task: it clears the
    // flag when it ends, and this task goes on in the same step instead of a frame later, so a
    // sync of many assets is not held to one asset per frame.
    StaticVariables::downloading = true;
    Task<> download = GetDownloadables(std::move(item), static_cast<DownloadableType>(type),
                                       std::move(id), std::move(lang), std::move(extension), false);
    co_await download;
    // A download cut short by a stop is not counted as done.
    if (!stopped_)
        CountDone();
}

void LayoutSync::DownloadButtonsAhead(const LayoutData& layout) {
    // In the order StoreLayout asks for them, so each one it waits for is the next to arrive.
    // Only the buttons' assets: whatever the layout asks for later waits behind no more than
    // these, well inside its own time-out.
    {
        // The arguments match those DownloadButtonAssets later passes through Download, in the
        // same order of image, video, subtitles. Nothing is counted or stored here; that happens
        // when each asset is awaited.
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

// The layout is taken by value because the steps hold references to it across their awaits. The
// list is handed back on each way out, including any id PlaceLayout has already joined to it.
Task<std::string> LayoutSync::StoreLayout(LayoutData layout, std::string topLevelLayouts) {
    if (stopped_)
        co_return topLevelLayouts;
    bool cabin = PlaceLayout(layout, topLevelLayouts);
    Task<> background = StoreBackground(layout, cabin);
    co_await background;
    if (stopped_)
        co_return topLevelLayouts;
    // This key is the marker Note looks for. As it is written after the background step, a new
    // layout stopped before this point is still unknown to the store and counts as added in the
    // next sync.
    Put(layouts_, layout.unique_id, keys::LayoutShown(layout.unique_id), layout.shown);
    Task<> buttons = StoreButtons(layout, cabin);
    co_await buttons;
    if (stopped_)
        co_return topLevelLayouts;
    Task<> medias = StoreMedias(layout);
    co_await medias;
    co_return topLevelLayouts;
}

bool LayoutSync::PlaceLayout(const LayoutData& layout, std::string& topLevelLayouts) {
    const std::string& id = layout.unique_id;
    // Comes before the first Put, as Note requires.
    Note(layouts_, id, keys::LayoutShown(id));
    Put(layouts_, id, keys::LayoutName(layout.lang, id), layout.name);
    if (layout.ar == "true")
        Put(layouts_, id, keys::LayoutArTag(id), layout.ar_picture);

    // The cabin picture is the top-level layout named "Cabin"; the view shows it as the cabin,
    // not as a controller panel.
    bool topLevel = IsTopLevel(layout.parent_controller);
    std::string cabinKey = keys::SerialCabinLayout(login_.serial);
    // Written straight to the preferences, so choosing the cabin is not reported as a changed
    // layout.
    if (topLevel && layout.name == kCabinLayoutName)
        Prefs().SetString(cabinKey, id);
    // Compared by id and not by name, so a top-level record with the recorded id still counts as
    // the cabin when its name is something else. The empty test keeps a record without an id from
    // matching an empty stored value.
    bool cabin = topLevel && !id.empty() && Prefs().GetString(cabinKey) == id;
    if (topLevel) {
        if (!cabin)
            topLevelLayouts = id_list::Add(topLevelLayouts, id);
    } else {
        std::string key = keys::LayoutSublayouts(layout.parent_controller);
        // The parent may come later in the answer than its child. Noting it here, before its list
        // is written, fixes whether it was known; its own Note then changes nothing.
        Note(layouts_, layout.parent_controller, keys::LayoutShown(layout.parent_controller));
        Put(layouts_, layout.parent_controller, key, id_list::Add(Prefs().GetString(key), id));
    }
    return cabin;
}

Task<> LayoutSync::StoreBackground(const LayoutData& layout, bool cabin) {
    const std::string& id = layout.unique_id;
    if (layout.background.empty()) {
        Log::Info("Layout " + id + " has no background");
        co_return;
    }
    // Tested under the name it is stored under, so it is not fetched again on every sync; a
    // file there that is no picture (kept by an older version) is fetched again.
    std::string stored = cabin_values::RemoveBlanks(layout.background);
    std::string path = login_.targetPath + "LayoutImages/" + stored;
    // The name is checked before the path is used to look at a file.
    if (cabin_values::IsSafeName(stored) && StoredAssetUsable(AssetContent::Picture, path)) {
        Put(layouts_, id, keys::LayoutBackground(id), path);
        // Begin counted this background, so it is ticked off even though nothing is fetched.
        CountDone();
    } else {
        Task<> download =
            Download(layout.background, static_cast<int>(DownloadableType::Layout), id, "", "");
        co_await download;
    }
    // Read back from the layout's key because either branch may have set it. After a failed
    // download the key still holds the earlier path, and the cabin keeps that picture.
    if (cabin)
        Prefs().SetString(keys::SerialCabinBackground(login_.serial),
                          Prefs().GetString(keys::LayoutBackground(id)));
}

Task<> LayoutSync::StoreButtons(const LayoutData& layout, bool cabin) {
    const std::string& id = layout.unique_id;
    if (layout.buttons.empty())
        Log::Info("Layout " + id + " has no buttons");
    // Starts from the stored list, so buttons of earlier syncs stay listed even when this answer
    // leaves them out.
    std::string buttons = Prefs().GetString(keys::LayoutButtons(id));
    DownloadButtonsAhead(layout);
    for (const ButtonData& button : layout.buttons) {
        const std::string& bid = button.unique_id;
        Log::Info("Button: " + bid);
        buttons = id_list::Add(buttons, bid);
        Log::Info("Layout" + id + " has " + buttons);
        StoreButtonTexts(button);
        Task<> assets = DownloadButtonAssets(button);
        co_await assets;
        // Runs before the stop test, so the button that was being handled when the sync stopped
        // still gets its link values along with its texts.
        StoreButtonLink(button);
        // Stopped: the buttons stored so far are listed, the rest wait for the next sync.
        if (stopped_)
            break;
    }
    // Written once, after the loop, and reached after a stop too. A layout without buttons leaves
    // the stored list untouched.
    if (!layout.buttons.empty()) {
        Put(layouts_, id, keys::LayoutButtons(id), buttons);
        if (cabin) {
            std::string key = keys::SerialCabinButtons(login_.serial);
            std::string list = Prefs().GetString(key);
            // The serial's own list is merged member by member rather than replaced, so ids
            // already in it remain. It is written without Put and does not count as a change.
            for (const std::string& member : id_list::Members(buttons))
                list = id_list::Add(list, member);
            Prefs().SetString(key, list);
        }
    }
}

void LayoutSync::StoreButtonTexts(const ButtonData& button) {
    const std::string& bid = button.unique_id;
    const std::string& lang = button.lang;
    // The position key is the marker for buttons and is written a few lines down, so this has to
    // stay ahead of it. It carries no language, so a button already stored in one language is
    // known when it arrives in another.
    Note(buttons_, bid, keys::ButtonPosition(bid));
    Put(buttons_, bid, keys::ButtonName(lang, bid), button.name);
    Put(buttons_, bid, keys::ButtonDescription(lang, bid), button.description);
    Put(buttons_, bid, keys::ButtonShown(lang, bid), button.shown);
    Put(buttons_, bid, keys::ButtonPosition(bid), cabin_values::FormatPosition(button.x, button.y));
    // Without an image the size keys are left alone, and an earlier width and height stay stored.
    if (IsAsset(button.image)) {
        PutFloat(buttons_, bid, keys::ButtonImageWidth(bid), button.width);
        PutFloat(buttons_, bid, keys::ButtonImageHeight(bid), button.heigth);
    }
}

// One asset at a time. If a stop comes during the first, the later Download calls return at once.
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
        Put(buttons_, bid, keys::ButtonLayoutButton(bid), "true");
        std::string target = cabin_values::RemoveBlanks(button.targetLayout);
        Log::Info("Button " + bid + " is layout button for " + target);
        Put(buttons_, bid, keys::ButtonTargetLayout(bid), target);
    } else {
        // The target key is not cleared, so a button that used to lead somewhere can still have an
        // old target stored; the flag has to be read with it.
        Put(buttons_, bid, keys::ButtonLayoutButton(bid), "false");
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
        // Tested first so that the log line appears only for media new to this layout.
        if (!id_list::Contains(medias, mid)) {
            medias = id_list::Add(medias, mid);
            Log::Info("Added media with id " + mid + " to layout with id " + id);
        }
        // A media item's texts belong to its layout.
        Put(layouts_, id, keys::MediaShown(lang, mid), media.shown);
        Put(layouts_, id, keys::MediaDescription(lang, mid), media.description);
        Put(layouts_, id, keys::MediaName(lang, mid), media.mediaName);
        std::string extension = MediaExtension(media.fileName);
        // Other types keep their texts and their place in the list but have no type key and no
        // download, in line with Begin, which counts 0 for them.
        if (media.type != "video" && media.type != "image")
            continue;
        Put(layouts_, id, keys::MediaType(mid), media.type);
        if (extension.empty()) {
            Log::Warn("Media " + mid + " has a file name without an extension: " + media.fileName);
            // Stands in for the download that cannot be made, as Begin counted the file from its
            // type alone.
            CountDone();
        } else {
            Task<> download = Download(media.fileName, static_cast<int>(DownloadableType::Media),
                                       mid, "", extension);
            co_await download;
        }
        if (media.type == "video") {
            // The subtitles are asked for by the media's name, not its file name, and with the
            // layout's language, whereas the media file above is fetched without one. They are
            // tried even when the file had no extension.
            Task<> download = Download(media.mediaName, static_cast<int>(DownloadableType::Media),
                                       mid, lang, "srt");
            co_await download;
        }
        if (stopped_)
            break;
    }
    // As with buttons, the list is written after a stop as well and covers the media reached so
    // far; an answer without media leaves the stored list as it was.
    if (!layout.medias.empty()) {
        Log::Info("Layout " + id + " has medias: " + medias);
        Put(layouts_, id, keys::LayoutMedias(id), medias);
    }
}

}  // namespace vireon
