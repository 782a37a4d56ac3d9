// The asset download of the cabin content store: one asset fetched from the guide server
// ("downloadFile/" + itemToDownload), written under the cabin root and its path recorded in the
// store (cabin_store.h says where each kind goes).
//
// What is stored is always whole: it is written under a temporary name beside the target and
// renamed into place, so a sync killed at any moment leaves each asset old or new. What is not
// stored is never half-done either: a time-out, a transport error, an HTTP error status, an
// empty body, a body larger than its kind allows or one that is not what its kind expects (an
// error page instead of a picture: asset_check.h) leaves the file and its key as they were, so
// a good stored file is never replaced by a bad one.
//
// UI thread only (the download itself runs on the HTTP client's worker).
#pragma once

#include <string>

#include "cabin/cabin_store.h"
#include "platform/runtime/task.h"

namespace vireon {

// The caller sets the app state's `downloading`, starts the task and waits until `downloading`
// is false; the task clears it on every way out, also when it is destroyed with its owner. A
// failure to store sets `foundProblem`.
Task<> GetDownloadables(std::string itemToDownload, DownloadableType type, std::string id,
                        std::string lang, std::string extension, bool forceDownload);

// Starts the download GetDownloadables would make for this asset (not forced) now, in turn
// behind the downloads already asked for, so the HTTP worker goes from one asset to the next
// without waiting for the UI thread. The GetDownloadables of the same asset then waits for it
// and stores it. Anything GetDownloadables would not fetch, or would refuse, is left to it.
void DownloadAhead(const std::string& itemToDownload, DownloadableType type, const std::string& id,
                   const std::string& lang, const std::string& extension);

// Forgets the downloads started ahead (tests run many app lives in one process).
void ForgetDownloadsAhead();

// Stops every asset download at once: the one a GetDownloadables waits for ends without
// storing anything (the task removes what it left and clears `downloading`), and those asked
// for ahead are cancelled. ClearDownloadsAhead then waits for the cancelled ones to end and
// removes their temporary files. What was stored before stays.
void CancelAssetDownloads();
Task<> ClearDownloadsAhead();

// What the downloads have done in this process: assets stored where there was none, stored in
// place of an older one, and not stored (failed, timed out, refused or cancelled). A text whose
// stored copy is the same counts as neither. A caller compares two readings.
struct AssetTally {
    int added = 0;
    int updated = 0;
    int notStored = 0;
};
AssetTally AssetDownloadTally();

}  // namespace vireon
