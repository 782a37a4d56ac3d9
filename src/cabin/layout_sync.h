// The cabin login's layout sync: the server's layouts answer stored in the cabin content store,
// every layout, button and media record, with their assets downloaded strictly one after another
// (the `downloading` contract), and the sync's progress on screen ("Downloading 12 of 57" under
// the bar). The sync never deletes: id lists only grow, and records the server no longer sends
// keep their keys and files.
//
// Part of LoginManager, whose AskForUpdates asks the server for the answer and drives the sync;
// it stores for the login's serial under its cabin root. UI thread only.
#pragma once

#include <string>

#include "platform/runtime/task.h"

namespace vireon {

class LoginManager;
struct ButtonData;
struct DataJson;
struct LayoutData;

class LayoutSync {
public:
    explicit LayoutSync(LoginManager& login);

    // Counts the assets the answer names and shows the count.
    void CountAssets(const DataJson& data);
    // Stores one layout record and downloads its assets. Gives topLevelLayouts (an id list) with
    // the layout joined when it is a top-level layout other than the cabin.
    Task<std::string> StoreLayout(LayoutData layout, std::string topLevelLayouts);

    // The sync's count of assets: how many the answer names, and how many are done.
    int assetsTotal() const { return assetsTotal_; }
    int assetsDone() const { return assetsDone_; }

private:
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
    void ShowSyncProgress();

    LoginManager& login_;
    int assetsTotal_ = 0;
    int assetsDone_ = 0;
};

}  // namespace vireon
