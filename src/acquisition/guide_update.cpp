/*
 * Takes an update from the server's manifest offer to a directory of checked objects. The offer
 * and the plan are worked out on the background worker; the plan then drives ObjectFetch::Run,
 * which first has the staged objects and the free space checked and then goes through the missing
 * objects in plan order, with several requests open at once. Cancel and Run share cancelled_ and
 * requests_: Cancel sets the flag and ends the listed requests, Run reads the flag after the
 * preparation and when a transfer fails. Whatever stops a run, the reason is in the result's
 * outcome.
 */
#include "acquisition/guide_update.h"

#include <algorithm>
#include <deque>
#include <filesystem>

#include "acquisition/guide_installer.h"
#include "acquisition/object_staging.h"
#include "core/app_services.h"
#include "core/static_variables.h"
#include "platform/net/guide_server_url.h"
#include "platform/net/http_client.h"
#include "platform/runtime/background.h"
#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"

namespace vireon {

namespace fsys = std::filesystem;

Task<std::shared_ptr<const ManifestOffer>> RequestManifestOffer(std::string serial) {
    HttpClient* http = AppServices::Http();
    if (!http || StaticVariables::UrlBase().empty())
        co_return nullptr;
    std::string url =
        UrlFor(StaticVariables::UrlBase(), "getManifest/", {serial}, StaticVariables::ApiKey());
    Pending<HttpResponse> request = http->WebRequest(url);
    HttpResponse response = co_await request;
    if (response.transportError) {
        Log::Warn("No manifest for " + serial + ": " + response.error);
        co_return nullptr;
    }
    if (response.status != 200) {
        Log::Info("The guide server offers no manifest for " + serial + " (status " +
                  std::to_string(response.status) + "); the package is fetched whole");
        co_return nullptr;
    }
    // The worker shares ownership of the text, so it can go on reading it even if this task ends
    // first, and the large text is moved, not copied.
    auto body = std::make_shared<const std::string>(std::move(response.body));
    Pending<std::shared_ptr<const ManifestOffer>> reading =
        RunInBackground<std::shared_ptr<const ManifestOffer>>(
            [body, serial]() -> std::shared_ptr<const ManifestOffer> {
                Result<ManifestOffer> offer = ManifestOffer::FromJson(*body);
                if (!offer) {
                    Log::Error("The manifest offered for " + serial +
                               " is refused: " + offer.error());
                    return nullptr;
                }
                return std::make_shared<const ManifestOffer>(std::move(*offer));
            });
    std::shared_ptr<const ManifestOffer> offer = co_await reading;
    co_return offer;
}

Task<std::shared_ptr<const UpdatePlan>> PlanGuideUpdate(std::shared_ptr<const ManifestOffer> offer,
                                                        std::string storageRoot, std::string mode,
                                                        std::string serial) {
    Pending<std::shared_ptr<const UpdatePlan>> planning =
        RunInBackground<std::shared_ptr<const UpdatePlan>>([offer, storageRoot, mode, serial] {
            std::vector<UpdateSource> sources = FindUpdateSources(storageRoot, mode, serial);
            return std::make_shared<const UpdatePlan>(PlanUpdate(*offer, serial, mode, sources));
        });
    std::shared_ptr<const UpdatePlan> plan = co_await planning;
    co_return plan;
}

namespace {

// What the worker finds before the downloads start.
struct PreparedFetch {
    StagedObjects staged;
    Status room;
    bool noSpace = false;
};

// The error text of a refused object's answer: its status and the server's message.
std::string RefusalOf(const std::string& digest, const HttpResponse& response) {
    std::string text =
        "the object " + digest + " was refused with status " + std::to_string(response.status);
    // A body of 200 bytes or more is dropped to keep the error to a readable line.
    if (!response.body.empty() && response.body.size() < 200)
        text += ": " + response.body;
    return text;
}

}  // namespace

void ObjectFetch::Cancel() {
    // The flag is set before the requests are ended, so that Run, seeing a failed transfer,
    // reports Cancelled and not Interrupted. With no run going, requests_ is empty and the next
    // Run resets the flag.
    cancelled_ = true;
    if (!http_)
        return;
    for (HttpRequestId id : requests_)
        http_->Cancel(id);
    requests_.clear();
}

Task<ObjectFetchResult> ObjectFetch::Run(HttpClient& http, std::shared_ptr<const UpdatePlan> plan,
                                         std::string area, DownloadProgressView view,
                                         zipit::FreeSpaceProbe freeSpace) {
    // Set and cleared by scope, so running_ and requests_ are right after each co_return and also
    // when the task is destroyed halfway. The destructor writes to the ObjectFetch, which must
    // therefore outlive the task.
    struct RunInProgress {
        ObjectFetch& fetch;
        explicit RunInProgress(ObjectFetch& f) : fetch(f) {
            fetch.running_ = true;
            fetch.cancelled_ = false;
            fetch.requests_.clear();
        }
        ~RunInProgress() {
            fetch.running_ = false;
            fetch.requests_.clear();
        }
    } inProgress(*this);
    http_ = &http;
    ObjectFetchResult result;
    const auto total = static_cast<std::int64_t>(plan->delta.fetchedBytes);
    view.expectedBytes = total;
    view.Show(true);

    fsys::path objects = GuideInstaller::ObjectsDirectory(area);
    Pending<PreparedFetch> preparing = RunInBackground<PreparedFetch>([plan, objects, freeSpace] {
        PreparedFetch prepared;
        if (Status made = FileSystem::CreateDirectories(objects); !made) {
            prepared.room = made;
            return prepared;
        }
        prepared.staged = CheckStagedObjects(*plan, objects);
        std::uint64_t kept = prepared.staged.completeBytes + prepared.staged.partialBytes;
        // Staged bytes need no further download: with 100 bytes to fetch and 30 kept, 70 are left.
        // The minimum stops the unsigned subtraction from wrapping round when more is kept than
        // planned; 120 kept gives 0.
        std::uint64_t left = plan->delta.fetchedBytes - std::min(kept, plan->delta.fetchedBytes);
        prepared.room = CheckRoomForUpdate(*plan, objects, left, freeSpace);
        prepared.noSpace = !prepared.room && FileSystem::IsNoSpaceError(prepared.room.error());
        return prepared;
    });
    PreparedFetch prepared = co_await preparing;
    // A Cancel during the preparation finds no request to end, so the flag is the one sign of it;
    // without this check the downloads would start.
    if (cancelled_) {
        result.outcome = ObjectFetchOutcome::Cancelled;
        co_return result;
    }
    if (!prepared.room) {
        result.outcome =
            prepared.noSpace ? ObjectFetchOutcome::NoSpace : ObjectFetchOutcome::WriteFailed;
        result.error = prepared.room.error();
        co_return result;
    }

    // Points into plan->delta.fetched, which the shared plan held by this task keeps alive and
    // unchanged.
    std::vector<const ManifestFile*> wanted;
    for (const ManifestFile& object : plan->delta.fetched) {
        if (!prepared.staged.complete.contains(object.sha256))
            wanted.push_back(&object);
    }
    if (!prepared.staged.complete.empty()) {
        Log::Info("The update of " + plan->serial + " keeps " +
                  std::to_string(prepared.staged.complete.size()) + " objects fetched before; " +
                  std::to_string(wanted.size()) + " to fetch");
    }
    // Bytes of finished objects only; what the running one has received is added on top for the
    // display.
    std::uint64_t done = prepared.staged.completeBytes;
    DownloadRate rate;
    auto show = [&](std::uint64_t received) {
        result.last.bytesReceived = received;
        result.last.totalBytes = total;
        view.Update(result.last, rate.SecondsLeft(received, total));
    };
    show(done);

    struct InFlight {
        const ManifestFile* object;
        FileDownload download;
    };
    std::deque<InFlight> window;
    std::size_t next = 0;
    // Tops the window up to kAhead requests, the running one included: of 20 wanted objects 8 are
    // asked for at first, then one more each time the head is done. Each id also goes into
    // requests_, where Cancel finds it.
    auto askAhead = [&] {
        while (window.size() < kAhead && next < wanted.size()) {
            const ManifestFile* object = wanted[next++];
            std::string url = UrlFor(StaticVariables::UrlBase(), "object/", {object->sha256},
                                     StaticVariables::ApiKey());
            FileDownload download = http.DownloadToFileInTurn(url, objects / object->sha256);
            requests_.push_back(download.id);
            window.push_back({object, std::move(download)});
        }
    };
    auto stopTheRest = [&] {
        for (const InFlight& waiting : window)
            http.Cancel(waiting.download.id);
        requests_.clear();
    };

    askAhead();
    // With nothing wanted the loop is skipped and the outcome keeps its default, Complete. Each
    // break leaves another outcome set.
    while (!window.empty()) {
        const ManifestFile& object = *window.front().object;
        FileDownload& head = window.front().download;
        // Looks once a frame instead of awaiting the result directly, so that the progress moves
        // while the transfer runs.
        while (!head.result.Done()) {
            show(done + (head.progress ? head.progress->bytesReceived : 0));
            co_await NextFrame();
        }
        HttpResponse response = co_await head.result;
        std::erase(requests_, head.id);
        if (response.transportError) {
            // The bytes that came before the break come with the answer.
            if (head.progress)
                show(done + head.progress->bytesReceived);
            result.outcome =
                cancelled_ ? ObjectFetchOutcome::Cancelled : ObjectFetchOutcome::Interrupted;
            result.error = response.error;
            break;
        }
        if (response.status < 200 || response.status >= 300) {
            result.outcome = ObjectFetchOutcome::Refused;
            result.error = RefusalOf(object.sha256, response);
            break;
        }
        // A good status proves nothing about the bytes, and InstallFromObjects takes the objects
        // as already checked, so both digest and length must match here.
        if (response.fileSha256 != object.sha256 || response.fileBytes != object.size) {
            // Damaged on the way or on the server: it goes, so that the next attempt fetches it
            // whole instead of resuming it.
            std::error_code ignored;
            fsys::remove(objects / object.sha256, ignored);
            result.outcome = ObjectFetchOutcome::Refused;
            result.error = "the object " + object.sha256 + " came with other bytes (" +
                           std::to_string(response.fileBytes) + " bytes, SHA-256 " +
                           response.fileSha256 + ")";
            break;
        }
        done += object.size;
        // Ends the life of head, which refers into the window; object refers into the plan and
        // stays valid.
        window.pop_front();
        askAhead();
    }
    // A run that broke off leaves the requests it asked for ahead: they go with it.
    stopTheRest();
    if (result.outcome == ObjectFetchOutcome::Complete)
        show(done);
    result.received = rate.Received();
    co_return result;
}

}  // namespace vireon
