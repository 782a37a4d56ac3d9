// The cabin login's layout sync: the server's layouts answer stored in the cabin content store,
// every layout, button and media record, with their assets downloaded strictly one after another
// (the `downloading` contract). One measure of progress, the assets named by the whole answer,
// drives both the bar and the line under it ("Downloading 12 of 57 · about 1 min left"). The
// sync notes what it changed (layouts, buttons and files added or updated) for the message at
// its end, and can be stopped part-way, keeping what is complete. The sync never deletes: id
// lists only grow, and records the server no longer sends keep their keys and files.
//
// Part of LoginManager, whose AskForUpdates asks the server for the answer and drives the sync;
// it stores for the login's serial under its cabin root. UI thread only.
#pragma once

#include <map>
#include <string>

#include "cabin/get_downloadables.h"
#include "platform/runtime/task.h"

namespace vireon {

class LoginManager;
struct ButtonData;
struct DataJson;
struct LayoutData;

// What a sync changed in the store. A layout or button is added when the store had no record
// of it, updated when one of its stored values changed; files are the assets stored.
struct SyncChanges {
    int layoutsAdded = 0;
    int layoutsUpdated = 0;
    int buttonsAdded = 0;
    int buttonsUpdated = 0;
    int filesAdded = 0;
    int filesUpdated = 0;

    bool Nothing() const;
    // "Added: 1 layout, 4 buttons and 6 files. Updated: 2 buttons.", or "Nothing has changed
    // since the last sync." when nothing did.
    std::string Describe() const;
};

// The line under the bar: "Downloading 14 of 44", and once two assets are done and three
// seconds have passed, the time left at the pace so far (" · about 40 s left", rounded up to
// 5 s; " · about 3 min left" from a minute on). Nothing when the answer names no asset.
std::string SyncProgressLine(int done, int total, double elapsedSeconds);

class LayoutSync {
public:
    explicit LayoutSync(LoginManager& login);

    // Starts a sync: nothing counted, stopped or changed yet.
    void Reset();
    // Takes the answer at `now` (frame-clock seconds): counts the assets it names and shows the
    // count.
    void Begin(const DataJson& data, double now);
    // Stores one layout record and downloads its assets. Gives topLevelLayouts (an id list) with
    // the layout joined when it is a top-level layout other than the cabin.
    Task<std::string> StoreLayout(LayoutData layout, std::string topLevelLayouts);
    // Stops the sync where it is: no further record or asset is stored (the download under way
    // is the caller's to cancel). What was stored stays.
    void Stop() { stopped_ = true; }
    bool stopped() const { return stopped_; }
    // Shows the progress at `now` (the time left moves on between assets too).
    void ShowSyncProgress(double now);

    // The sync's count of assets: how many the answer names, and how many are done.
    int assetsTotal() const { return assetsTotal_; }
    int assetsDone() const { return assetsDone_; }
    // Assets of this sync that were not stored (failed, timed out, refused, cancelled).
    int assetsNotStored() const;
    SyncChanges Changes() const;

private:
    // What the sync saw of one layout or button: whether the store knew it before, and
    // whether any of its stored values changed.
    struct Seen {
        bool known = false;
        bool changed = false;
    };

    // The steps of StoreLayout: where the layout stands (its name, whether it is the cabin,
    // top-level or under its parent; returns whether it is the cabin), its picture, its buttons
    // and its media. The task steps borrow the layout from StoreLayout's own copy, which
    // awaits each of them at once.
    bool PlaceLayout(const LayoutData& layout, std::string& topLevelLayouts);
    Task<> StoreBackground(const LayoutData& layout, bool cabin);
    Task<> StoreButtons(const LayoutData& layout, bool cabin);
    void StoreButtonTexts(const ButtonData& button);
    Task<> DownloadButtonAssets(const ButtonData& button);
    // Whether the button leads to another layout, and which.
    void StoreButtonLink(const ButtonData& button);
    Task<> StoreMedias(const LayoutData& layout);
    // Starts the downloads of the layout's button assets at once, in turn (one at a time).
    static void DownloadButtonsAhead(const LayoutData& layout);
    // One download by the downloading contract: set the flag, start, wait until it is clear.
    Task<> Download(std::string item, int type, std::string id, std::string lang,
                    std::string extension);
    void CountDone();

    // Notes the first sight of a layout or button in this sync (`marker`: a key every record
    // of it has), and stores a value of it, noting whether it changed.
    static void Note(std::map<std::string, Seen>& seen, const std::string& id,
                     const std::string& marker);
    static void Put(std::map<std::string, Seen>& seen, const std::string& id,
                    const std::string& key, const std::string& value);
    static void PutFloat(std::map<std::string, Seen>& seen, const std::string& id,
                         const std::string& key, float value);

    LoginManager& login_;
    int assetsTotal_ = 0;
    int assetsDone_ = 0;
    double startedAt_ = 0;
    bool stopped_ = false;
    AssetTally tallyAtStart_;
    std::map<std::string, Seen> layouts_;
    std::map<std::string, Seen> buttons_;
};

}  // namespace vireon
