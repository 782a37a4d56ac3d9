/*
 * Brings one guide onto the device as a coroutine on the UI thread and then opens it or tells the
 * user why not. StartGuideLoad settles on a manifest offer and an update plan, then loops over
 * attempts, each by objects or by package, and the Attempt an attempt returns decides between
 * waiting, switching to the package and ending. Installation runs on the background worker, and
 * its result comes back through FinishInstallation, which sets the page's currentPath;
 * EndGuideLoad takes a non-empty currentPath as the sign that there is a guide to open. A stop
 * from the page only sets downloadStopped_ and cancels transfers, so the coroutine has to look at
 * that flag after its waits.
 */
#include "login/guide_load.h"

#include <nlohmann/json.hpp>

#include <filesystem>

#include "acquisition/guide_installer.h"
#include "acquisition/guide_size_request.h"
#include "acquisition/package_download.h"
#include "core/app_services.h"
#include "core/preference_keys.h"
#include "core/static_variables.h"
#include "login/login_page_manager.h"
#include "login/login_texts.h"
#include "platform/net/guide_server_url.h"
#include "platform/net/http_client.h"
#include "platform/runtime/background.h"
#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"
#include "platform/storage/preferences.h"
#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/widgets.h"

namespace vireon {

namespace texts = login_texts;
namespace fsys = std::filesystem;

namespace {

// A JSON error answer's `message`; empty for anything else (the usual case: zip bytes).
std::string MessageOf(const std::string& body) {
    // With the third argument false the parser returns a discarded value on bad input instead of
    // throwing, so zip bytes simply end in the empty string.
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return "";
    // The type is checked before get, which would throw on another one: {"message": 5} gives an
    // empty string.
    auto it = json.find("message");
    return it != json.end() && it->is_string() ? it->get<std::string>() : "";
}

// The body of a package answer when it is small enough to be a JSON error instead of a zip.
std::string SmallBody(const HttpResponse& response) {
    // A body held in memory is returned whatever its size; the limit below is for answers written
    // to a file.
    if (!response.body.empty())
        return response.body;
    // Keeps a whole package from being read into memory: a file of 65536 bytes is still read, one
    // of 65537 is not. An empty result means no message, so the answer is then treated as a
    // package.
    if (response.fileBytes == 0 || response.fileBytes > 64 * 1024)
        return "";
    auto text = FileSystem::ReadText(response.file);
    return text ? *text : "";
}

}  // namespace

GuideLoad::GuideLoad(LoginPageManager& page) : page_(page) {}

// Built afresh for each use, so it carries the page's present elements and language. A shown size
// of 12.5 MB becomes 13107200 expected bytes; with zero or a negative size the view keeps its
// default.
DownloadProgressView GuideLoad::ProgressView() const {
    DownloadProgressView view;
    view.panel = page_.downloadProgress;
    view.bar = page_.downloadProgressBar;
    view.label = page_.downloadProgressText;
    // The size the selection box showed stands in for the total until the server sends its own.
    if (expectedDownloadMb_ > 0)
        view.expectedBytes = static_cast<std::int64_t>(expectedDownloadMb_ * 1024 * 1024);
    view.language = page_.Language();
    return view;
}

// The serial is taken by value because the coroutine outlives the caller's string. The caller must
// check Downloading() first, as OpenGuideClicked does: the guard below sets the flag without
// testing it.
Task<> GuideLoad::StartGuideLoad(bool online, std::string serial) {
    std::string mode = online ? "online" : "offline";
    HttpClient* http = AppServices::Http();
    if (!http)
        co_return;
    // One download at a time: two would write the same files.
    // The box's close sign and cancel button follow at once, in the frame the state changes.
    struct DownloadInProgress {
        GuideLoad& load;
        explicit DownloadInProgress(GuideLoad& l) : load(l) { load.downloading_ = true; }
        // Runs on every way out of the coroutine, including the early returns after a stop. The
        // flags are cleared before ShowDownloadControls, which reads them through Cancellable and
        // Downloading; the other way round the cancel button would stay and the close sign would
        // stay hidden.
        ~DownloadInProgress() {
            load.downloading_ = false;
            load.waiting_ = false;
            load.downloadStopped_ = false;
            load.ProgressView().Show(false);
            load.page_.ShowDownloadControls();
        }
    } inProgress(*this);

    expectedDownloadMb_ =
        online ? page_.guideCheck().onlineSizeMb() : page_.guideCheck().offlineSizeMb();
    // The manifest the guide check was offered for this serial, or one asked for now.
    std::shared_ptr<const ManifestOffer> offer = page_.guideCheck().OfferFor(serial);
    // A null offer alone does not tell "not asked yet" from "asked, and there is none"; this test
    // does, so a server without manifests is not asked a second time.
    if (!page_.guideCheck().OfferAskedFor(serial)) {
        Task<std::shared_ptr<const ManifestOffer>> asking = RequestManifestOffer(serial);
        offer = co_await asking;
    }
    // The plan the box's size came from, made for the guides installed now.
    std::shared_ptr<const UpdatePlan> plan =
        offer ? page_.guideCheck().PlanFor(serial, mode) : nullptr;
    // Without an offer the plan stays null, and the loop fetches the package with no manifest to
    // keep beside it.
    if (offer) {
        // A plan is good only for the manifest it was made from. If the digests differ, its object
        // list belongs to another state of the guide, so a new plan is made.
        if (!plan || plan->offer.digest != offer->digest) {
            Task<std::shared_ptr<const UpdatePlan>> planning =
                PlanGuideUpdate(offer, page_.storagePath, mode, serial);
            plan = co_await planning;
        }
        Log::Info(
            "The guide " + serial + " comes " +
            (plan->way == UpdateWay::Objects
                 ? "as " + std::to_string(plan->delta.fetched.size()) + " objects of " +
                       std::to_string(plan->delta.fetchedBytes) + " bytes, " +
                       std::to_string(plan->delta.reused.size()) + " files reused"
                 : "as its package of " + std::to_string(plan->offer.packageSize) + " bytes"));
    }

    bool interrupted = false;
    int withoutProgress = 0;
    Attempt attempt;
    for (;;) {
        // Worked out again on each round, since the plan may have been switched to the package in
        // the round before.
        bool byObjects = plan && plan->way == UpdateWay::Objects;
        if (byObjects) {
            Task<Attempt> fetching = FetchGuideObjects(*http, plan);
            attempt = co_await fetching;
        } else {
            Task<Attempt> fetching = FetchGuidePackage(*http, serial, mode, plan);
            attempt = co_await fetching;
        }
        if (attempt.end == Attempt::End::Stopped) {
            // The user opened the stored copy instead, or cancelled: what came stays for a
            // later resume, and nothing is installed or opened.
            co_return;
        }
        // When no byte came on the first try by objects, the package gets a chance before the
        // download counts as failed. After an interruption the likelier cause is the lost
        // connection, so the plan is kept and the wait below applies.
        if (attempt.end == Attempt::End::Unreachable && byObjects && !interrupted)
            attempt.end = Attempt::End::ToPackage;
        if (attempt.end == Attempt::End::ToPackage) {
            // The package holds the same guide; its manifest is kept with it when it matches.
            auto packagePlan = std::make_shared<UpdatePlan>(*plan);
            // The way is changed on a copy, because the plan is shared and const and the guide
            // check may hold the same one. The next round goes by package, so this switch happens
            // at most once.
            packagePlan->way = UpdateWay::Package;
            plan = std::move(packagePlan);
            continue;
        }
        // Bytes that came reset the count. After an interruption, three Unreachable ends in a row
        // count 1, 2, 3 and the third leaves the loop; an Interrupted between them starts again
        // from 0. Without an earlier interruption the first Unreachable leaves at once, and so
        // does Done.
        if (attempt.end == Attempt::End::Interrupted) {
            withoutProgress = 0;
        } else if (attempt.end != Attempt::End::Unreachable || !interrupted ||
                   ++withoutProgress >= kAttemptsWithoutProgress) {
            break;
        }
        // Stays set for the rest of the load: from here on a failure without bytes is taken for
        // the same lost connection.
        interrupted = true;
        Task<bool> waiting = WaitForConnection(attempt.last);
        // False means the user stopped the download while it waited, so nothing is opened and no
        // message is shown.
        if (!(co_await waiting))
            co_return;
    }

    bool told = attempt.told;
    // The mode is passed by reference and may come back as "offline", which EndGuideLoad then
    // needs to open the right copy.
    if (attempt.end == Attempt::End::Unreachable)
        told = HandleFailedDownload(serial, attempt.failure, mode);
    EndGuideLoad(serial, mode, told);
}

Task<GuideLoad::Attempt> GuideLoad::FetchGuidePackage(HttpClient& http, std::string serial,
                                                      std::string mode,
                                                      std::shared_ptr<const UpdatePlan> plan) {
    std::string url =
        UrlFor(StaticVariables::UrlBase(), "release/", {serial}, StaticVariables::ApiKey());
    DownloadProgressView view = ProgressView();
    // The size from the manifest is exact, so it replaces the rounder figure from the selection
    // box.
    if (plan && plan->offer.packageSize > 0)
        view.expectedBytes = static_cast<std::int64_t>(plan->offer.packageSize);
    FileDownload started =
        http.DownloadToFile(url, page_.storagePath + "Downloads/" + serial + ".zip");
    // A non-zero id is what makes a package download cancellable. It is read before the download
    // is moved into the task below.
    activeDownload_ = started.id;
    Task<FollowedDownload> download = DownloadPackage(std::move(started), view);
    FollowedDownload followed = co_await download;
    // Cleared before the controls are refreshed, so the cancel button is gone by the time the
    // installation starts.
    activeDownload_ = 0;
    page_.ShowDownloadControls();

    Attempt attempt;
    attempt.last = followed.last;
    // Looked at before the transport error: a cancelled transfer must not pass for an
    // interruption, which would make the loop wait and resume it.
    if (downloadStopped_) {
        attempt.end = Attempt::End::Stopped;
        co_return attempt;
    }
    if (followed.response.transportError) {
        Log::Error("Error: " + followed.response.error);
        if (FileSystem::IsNoSpaceError(followed.response.error)) {
            // A part that filled the device is no help to a resume: it goes, and the stored
            // guide is not opened in silence over the failure.
            DeleteDownloads(page_.storagePath);
            StaticVariables::ShowToastMessage(texts::NotEnoughSpace(page_.Language()));
            // The end stays Done, so the loop does not try again, and told keeps EndGuideLoad from
            // putting a second message over this one.
            attempt.told = true;
            co_return attempt;
        }
        // The part received so far stays in "Downloads" for the next attempt to resume.
        attempt.end = followed.received ? Attempt::End::Interrupted : Attempt::End::Unreachable;
        attempt.failure = std::move(followed.response);
        co_return attempt;
    }
    Task<bool> install = InstallGuidePackage(serial, mode, std::move(followed.response), plan);
    attempt.told = co_await install;
    co_return attempt;
}

Task<GuideLoad::Attempt> GuideLoad::FetchGuideObjects(HttpClient& http,
                                                      std::shared_ptr<const UpdatePlan> plan) {
    std::string area = page_.storagePath + plan->mode + "/";
    // Without a zipper on the page there is no probe, and the fetch gets a null one.
    zipit::FreeSpaceProbe freeSpace = page_.zipper ? page_.zipper->freeSpaceProbe() : nullptr;
    Task<ObjectFetchResult> fetching = objects_.Run(http, plan, area, ProgressView(), freeSpace);
    ObjectFetchResult fetched = co_await fetching;
    page_.ShowDownloadControls();
    Attempt attempt;
    attempt.last = fetched.last;
    const std::string lang = page_.Language();
    switch (fetched.outcome) {
        case ObjectFetchOutcome::Cancelled:
            attempt.end = Attempt::End::Stopped;
            co_return attempt;
        case ObjectFetchOutcome::Interrupted:
            Log::Error("Error: " + fetched.error);
            attempt.end = fetched.received ? Attempt::End::Interrupted : Attempt::End::Unreachable;
            // Filled in by hand so that the caller finds the same kind of failure here as after a
            // package download.
            attempt.failure.transportError = true;
            attempt.failure.error = fetched.error;
            co_return attempt;
        case ObjectFetchOutcome::Refused:
            Log::Error("The update of " + plan->serial + " cannot be had by objects (" +
                       fetched.error + "); the package is fetched instead");
            // No message to the user: the loop goes straight on with the package.
            attempt.end = Attempt::End::ToPackage;
            co_return attempt;
        case ObjectFetchOutcome::NoSpace:
        case ObjectFetchOutcome::WriteFailed:
            Log::Error("Error: " + fetched.error);
            StaticVariables::ShowToastMessage(fetched.outcome == ObjectFetchOutcome::NoSpace
                                                  ? texts::NotEnoughSpace(lang)
                                                  : texts::UnpackingFailed(lang));
            attempt.told = true;
            co_return attempt;
        case ObjectFetchOutcome::Complete:
            break;
    }
    // A stop can still arrive as the last object completes; it has to win here, because the
    // installation cannot be stopped once begun.
    if (downloadStopped_) {
        attempt.end = Attempt::End::Stopped;
        co_return attempt;
    }
    DrawRateLimit drawing(kProgressDrawsPerSecond);
    // The lambda copies the shared plan and the path and leaves the page out, since the page
    // belongs to the UI thread.
    Pending<InstallResult> installing = RunInBackground<InstallResult>(
        [plan, area] { return GuideInstaller::InstallFromObjects(*plan, area); });
    InstallResult installed = co_await installing;
    attempt.told = FinishInstallation(plan->serial, plan->mode, installed);
    co_return attempt;
}

Task<bool> GuideLoad::WaitForConnection(DownloadProgress last) {
    // No transfer runs during the wait, so this flag alone keeps Cancellable true and the cancel
    // button on screen.
    waiting_ = true;
    page_.ShowDownloadControls();
    Log::Info("The download was interrupted; it continues when the connection returns");
    StaticVariables::ShowToastMessage(texts::DownloadInterrupted(page_.Language()));
    ProgressView().ShowWaiting(last);
    auto now = [] { return FrameLoop::Current() ? FrameLoop::Current()->clock().Now() : 0.0; };
    // The checks keep to one beat from the interruption on, however long each probe takes, so
    // the download continues at most one beat after the connection is back.
    double next = now() + kReconnectCheckSeconds;
    bool connected = false;
    while (!downloadStopped_ && !connected) {
        if (double wait = next - now(); wait > 0)
            co_await Seconds(wait);
        // A stop only sets the flag and does not cut the sleep short, so it is noticed here,
        // before a needless probe.
        if (downloadStopped_)
            break;
        Task<bool> probe = ProbeGuideServer();
        connected = co_await probe;
        // With a beat of 2 s and a break at 10.0, the first probe is due at 12.0. If it ends at
        // 12.5, the next is due at 14.0, a wait of 1.5 s. If it ends only at 15.0, 14.0 has passed
        // and the next is set to 17.0, so missed beats are not made up in a burst.
        next += kReconnectCheckSeconds;
        if (next <= now())
            next = now() + kReconnectCheckSeconds;
    }
    waiting_ = false;
    page_.ShowDownloadControls();
    // A stop made during the last probe outweighs its success.
    if (connected && !downloadStopped_) {
        Log::Info("The connection is back: the download continues");
        co_return true;
    }
    co_return false;
}

bool GuideLoad::HandleFailedDownload(const std::string& serial, const HttpResponse&,
                                     std::string& mode) {
    // The server could not be reached: a stored offline copy opens instead.
    if (FileSystem::IsDirectory(GuideDirectory(page_.storagePath, "offline", serial))) {
        page_.currentPath = GuideDirectory(page_.storagePath, "offline", serial);
        // OpenLocalGuide builds the path again from mode and serial, so without this change a
        // failed online load would open the online directory.
        mode = "offline";
    } else {
        StaticVariables::ShowToastMessage(texts::OfflineUnavailable(page_.Language()));
    }
    return false;
}

Status GuideLoad::CheckGuideAnswer(const HttpResponse& response, const std::string& message) const {
    // A message outranks everything else about the answer; only an answer without one goes on to
    // the package check.
    if (!message.empty()) {
        // A JSON answer instead of a package: like a damaged archive.
        return Status::Error("the answer is not a guide package: " + message);
    }
    return CheckPackageAnswer(response);
}

Task<bool> GuideLoad::InstallGuidePackage(std::string serial, std::string mode,
                                          HttpResponse response,
                                          std::shared_ptr<const UpdatePlan> plan) {
    bool told = false;
    std::string message = MessageOf(SmallBody(response));
    if (!message.empty())
        Log::Info(message);
    // The answer may lie in memory or in the downloaded file. With neither, nothing is installed
    // and told stays false, which leaves the message to EndGuideLoad.
    bool hasBody = !response.body.empty() || response.fileBytes > 0;
    if (message == "Invalid API_KEY") {
        StaticVariables::ShowToastMessage(message);
        Log::Info(message);
    } else if (hasBody) {
        // Must be the same path FetchGuidePackage downloads to.
        std::string archive = page_.storagePath + "Downloads/" + serial + ".zip";
        std::string target = page_.storagePath + mode + "/";
        InstallResult installed;
        if (Status answer = CheckGuideAnswer(response, message); !answer) {
            // Refused before the installer is called, so the guide already in the area is not
            // touched.
            installed = InstallResult::Failed(InstallFailure::Refused, answer.error());
        } else {
            DrawRateLimit drawing(kProgressDrawsPerSecond);
            // The worker gets its own copy, so it does not share the page's zipper with the UI
            // thread.
            zipit zipperCopy = page_.zipper ? *page_.zipper : zipit();
            // The offered manifest describes this very package only when the digests agree
            // (the server may have published between the two answers).
            bool samePackage = plan && !response.fileSha256.empty() &&
                               response.fileSha256 == plan->offer.packageSha256;
            if (plan && !samePackage)
                Log::Info("The package of " + serial +
                          " is not the one its manifest was offered "
                          "with; the manifest is not kept");
            Pending<InstallResult> unpacking = RunInBackground<InstallResult>(
                [zipperCopy, archive, target, serial, plan, samePackage] {
                    // The manifest pointer goes into the shared plan, which the lambda's own copy
                    // keeps alive during the installation.
                    return GuideInstaller::Install(zipperCopy, archive, target, serial, true,
                                                   samePackage ? &plan->offer.manifest : nullptr);
                });
            installed = co_await unpacking;
        }
        if (!installed)
            Log::Error("Error unzipping " + serial + ".zip: " + installed.error());
        told = FinishInstallation(serial, mode, installed);
    }
    // Comes after the wait, since the worker reads the archive until then. It also runs after a
    // failed installation, so the next try fetches the package from its beginning.
    DeleteDownloads(page_.storagePath);
    co_return told;
}

bool GuideLoad::FinishInstallation(const std::string& serial, const std::string& mode,
                                   const InstallResult& installed) {
    // Success is reported through currentPath, not the return value: false here means only that no
    // message was shown.
    if (installed) {
        AppServices::Prefs().SetString(guide_keys::LastDate(serial), UtcDateTextNow());
        page_.currentPath = GuideDirectory(page_.storagePath, mode, serial);
        return false;
    }
    if (installed.failure != InstallFailure::Refused)
        Log::Error("The installation of " + serial + " failed: " + installed.error());
    // The message names what happened and stays for its time on screen; the connection was
    // fine, so "not found" would only mislead.
    const std::string lang = page_.Language();
    switch (installed.failure) {
        case InstallFailure::NoSpace:
            StaticVariables::ShowToastMessage(texts::NotEnoughSpace(lang));
            break;
        case InstallFailure::Refused:
            StaticVariables::ShowToastMessage(texts::PackageUnusable(lang));
            break;
        case InstallFailure::WriteFailed:
        // A failure that gives no reason still gets a message, the general one about unpacking.
        case InstallFailure::None:
            StaticVariables::ShowToastMessage(texts::UnpackingFailed(lang));
            break;
    }
    return true;
}

bool GuideLoad::StopGuideDownload() {
    return Stop("The guide download stops: the stored copy is opened");
}

bool GuideLoad::CancelGuideDownload() {
    return Stop("The guide download is cancelled; what came stays for a later resume");
}

bool GuideLoad::Stop(const char* why) {
    HttpClient* http = AppServices::Http();
    // False during an installation too: no transfer runs then and waiting_ is off, so the caller
    // learns that there is nothing left to stop.
    if (!Cancellable())
        return false;
    Log::Info(why);
    // Set before the cancels, so that a coroutine woken by them already finds it. The guard in
    // StartGuideLoad clears it when the load ends.
    downloadStopped_ = true;
    if (http && activeDownload_ != 0)
        http->Cancel(activeDownload_);
    activeDownload_ = 0;
    if (objects_.Running())
        objects_.Cancel();
    return true;
}

// Cancels transfers only. An installation already handed to the worker is not broken off, and
// works on its own copies.
void GuideLoad::Abandon() {
    HttpClient* http = AppServices::Http();
    if (http && activeDownload_ != 0)
        http->Cancel(activeDownload_);
    if (objects_.Running())
        objects_.Cancel();
}

void GuideLoad::EndGuideLoad(const std::string& serial, const std::string& mode, bool told) {
    // Tested before told: once there is a path, the guide opens and no failure text is shown.
    if (!page_.currentPath.empty()) {
        page_.OpenLocalGuide(serial, mode);
        return;
    }
    if (page_.loadingIcon)
        page_.loadingIcon->SetActive(false);
    if (!told)
        StaticVariables::ShowToastMessage(texts::InstructionsNotFound(page_.Language()));
}

// Empties the whole directory, not just one serial's file, so parts kept for resuming other guides
// go too.
void GuideLoad::DeleteDownloads(const std::string& root) {
    auto files = FileSystem::ListFiles(root + "Downloads/", "*");
    if (!files)
        return;
    for (const auto& file : *files) {
        std::error_code ec;
        // This overload reports through ec instead of throwing, and a file that is already gone is
        // no error. The first real error ends the loop and leaves the remaining files in place.
        fsys::remove(file, ec);
        if (ec) {
            Log::Error("Could not delete downloads");
            return;
        }
    }
}

}  // namespace vireon
