// The requests of a guide download that fetches only what changed: the server's manifest offer
// ("getManifest/" + serial), the plan made from it on the background worker, and the objects
// ("object/" + digest) fetched into the area's staging directory with the progress on screen.
//
//   std::shared_ptr<const ManifestOffer> offer = co_await RequestManifestOffer(serial);
//   std::shared_ptr<const UpdatePlan> plan = co_await PlanGuideUpdate(offer, root, mode, serial);
//   ObjectFetchResult fetched = co_await fetch.Run(http, plan, area, view, freeSpace);
//   ... GuideInstaller::InstallFromObjects(*plan, area) on the worker.
//
// A server that offers no manifest (an older one answers 404 "Not found") gives no offer, and
// the caller fetches the package as before.
//
// UI thread only; the downloads run in the HTTP client, the checks of staged objects on the
// background worker.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/package_download.h"
#include "acquisition/update_plan.h"
#include "core/zipit.h"
#include "platform/net/download_progress.h"
#include "platform/runtime/task.h"

namespace vireon {

class HttpClient;

// The guide server's manifest offer for serial; null when the server has none (an older
// server, an unknown serial), the request failed, or the answer is not a valid offer (logged).
// The answer is read on the background worker: a large guide's manifest is a large text.
Task<std::shared_ptr<const ManifestOffer>> RequestManifestOffer(std::string serial);

// The plan for installing the offer as serial in mode, made on the background worker from the
// installed guides' manifests under storageRoot.
Task<std::shared_ptr<const UpdatePlan>> PlanGuideUpdate(std::shared_ptr<const ManifestOffer> offer,
                                                        std::string storageRoot, std::string mode,
                                                        std::string serial);

enum class ObjectFetchOutcome : std::uint8_t {
    Complete = 0,     // every object is in the objects directory, checked
    Interrupted = 1,  // a transfer broke off (the connection, a stall); what came is kept
    Refused = 2,      // the server refused an object, or one came damaged
    NoSpace = 3,      // the device has no room for the update
    WriteFailed = 4,  // the device could not prepare the objects directory
    Cancelled = 5,    // Cancel() was called
};

struct ObjectFetchResult {
    ObjectFetchOutcome outcome = ObjectFetchOutcome::Complete;
    std::string error;
    // Bytes came in this run (a cut after them is an interruption, not a server out of reach).
    bool received = false;
    // The progress last shown, which a wait for the connection keeps on screen.
    DownloadProgress last;
};

// One run of the object downloads of a plan: the objects an earlier run left are checked and
// kept, the rest are fetched in turn over one connection, a few asked for ahead, each checked
// against its SHA-256 and size. Owned by the screen that starts it, so that a cancel reaches
// every request.
class ObjectFetch {
public:
    // Requests asked for ahead of the one that runs.
    static constexpr std::size_t kAhead = 8;

    Task<ObjectFetchResult> Run(HttpClient& http, std::shared_ptr<const UpdatePlan> plan,
                                std::string area, DownloadProgressView view,
                                zipit::FreeSpaceProbe freeSpace);
    // Ends every request of the run; the run gives Cancelled. A partial object stays.
    void Cancel();
    bool Running() const { return running_; }

private:
    HttpClient* http_ = nullptr;
    std::vector<HttpRequestId> requests_;
    bool cancelled_ = false;
    bool running_ = false;
};

}  // namespace vireon
