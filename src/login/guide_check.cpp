/*
 * Decides what a press of the guide button leads to: the stored guide opens, or the selection box
 * offers the server's copies. GuideButtonFlow probes the server, looks for a stored copy in the
 * typed serial's scope and compares sizes. When a choice is needed it hands over to
 * ShowGuideDownload, which collects the server's sizes, asks for a manifest and lets ShowSizes
 * write the labels and notes. The offer and plans found on the way stay in offer_ and plans_,
 * valid for the serial in offerSerial_, and OfferFor and PlanFor give them out later. Every
 * co_await lets other UI work run, so shared members can change across it.
 */
#include "login/guide_check.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "acquisition/guide_installer.h"
#include "acquisition/guide_size_request.h"
#include "acquisition/guide_update.h"
#include "acquisition/kept_guides.h"
#include "core/app_services.h"
#include "core/language_names.h"
#include "core/model/guide_size.h"
#include "core/preference_keys.h"
#include "core/size_label.h"
#include "core/static_variables.h"
#include "login/login_page_manager.h"
#include "login/login_texts.h"
#include "platform/net/guide_server_url.h"
#include "platform/net/http_client.h"
#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"
#include "platform/storage/preferences.h"
#include "platform/text/text_helpers.h"
#include "platform/ui/element.h"
#include "platform/ui/graphics.h"
#include "platform/ui/widgets.h"
#include "viewer/package_paths.h"

namespace vireon {

namespace texts = login_texts;

GuideCheck::GuideCheck(LoginPageManager& page) : page_(page) {}

// The serial is taken by value because the coroutine goes on after the caller's string may be
// gone. It is also reassigned below when a stored copy under another serial turns out to be the
// same guide.
Task<> GuideCheck::GuideButtonFlow(std::string serial) {
    // Counts this check while it runs, however it ends (also when the screen goes).
    struct CheckInProgress {
        int& count;
        // The pre-increment yields the counter itself, so count refers to guideChecks_ and the
        // destructor lowers that same member.
        explicit CheckInProgress(int& c) : count(++c) {}
        ~CheckInProgress() { --count; }
    } inProgress(guideChecks_);
    std::vector<std::string> storedSerials = StoredCopiesToCompare(serial);
    // front() is valid because StoredCopiesToCompare returns at least one entry, "" when nothing
    // is stored.
    std::string currentSerial = storedSerials.front();
    bool offlineVersionDownloaded = false;

    // Tasks are made before they are awaited: no temporaries inside co_await, which g++ 12 can
    // destroy twice.
    Task<bool> probe = CheckInternetConnection();
    bool connected = co_await probe;
    if (!connected) {
        // Without the server no scope can be compared, so offline only the typed serial's own
        // directory counts, not a stored copy under another serial.
        if (FileSystem::IsDirectory(GuideDirectory(page_.storagePath, "offline", serial))) {
            page_.OpenLocalGuide(serial, "offline");
        } else {
            StaticVariables::ShowToastMessage(texts::OfflineUnavailable(page_.Language()));
        }
        co_return;
    }

    // The stored copies are asked about one after another until one shares the typed serial's
    // guide; without kept guides there is one, the guide the offline area holds.
    bool sameScope = false;
    for (const std::string& stored : storedSerials) {
        currentSerial = stored;
        Task<bool> compare = _CompareSerialScope(serial, currentSerial);
        sameScope = co_await compare;
        Log::Info("Same serial scope: " + serial + " " + currentSerial + " -> " +
                  (sameScope ? "True" : "False"));
        if (sameScope)
            break;
    }
    // Written on a miss too, so a copy found by an earlier press does not linger.
    storedCopySerial_ = sameScope ? currentSerial : "";
    if (sameScope) {
        // For example, with "AB2" typed and "AB1" stored in the same scope, scopeGuideFound is set
        // and serial becomes "AB1". The size checks and the opening below then use the directory
        // that exists. When both serials are equal the two statics stay untouched.
        if (serial != currentSerial) {
            StaticVariables::scopeGuideFound = true;
            StaticVariables::currentSerial = currentSerial;
        }
        offlineVersionDownloaded = true;
        serial = currentSerial;
    }

    if (!offlineVersionDownloaded) {
        if (page_.currentToggle)
            page_.currentToggle->element().SetActive(false);
        if (page_.updateAvailableText)
            page_.updateAvailableText->SetActive(false);
        // Started on the page and not awaited: this check ends here, and Running() no longer
        // counts it while the sizes are still being fetched.
        page_.StartTask(ShowGuideDownload(page_.TypedSerial()));
        co_return;
    }

    // Measured before the server is asked, so a missing or unreadable copy ends the check without
    // a size request.
    auto localSize = CheckLocalSize(serial, "offline");
    if (!localSize) {
        // The stored copy vanished between the scope check and now: nothing sensible to show.
        Log::Error("Error when calculating local offline size " + localSize.error());
        co_return;
    }
    Task<std::string> sizeRequest = _GetGuideSize(serial, "offline");
    std::string answer = co_await sizeRequest;
    double guideSize = ParseGuideSize(answer);

    // The comparison is exact and has no direction: a smaller server copy counts as an update just
    // like a larger one. Both numbers must therefore keep the same unit and rounding, or unchanged
    // guides would be offered as updates.
    if (guideSize == *localSize) {
        if (page_.updateAvailableText)
            page_.updateAvailableText->SetActive(false);
        page_.OpenLocalGuide(serial, "offline");
        StaticVariables::ShowToastMessage(texts::Opening(page_.Language()));
        co_return;
    }
    if (page_.updateAvailableText) {
        // The note has to be active before ShowGuideDownload runs, because ShowSizes adds the
        // changed part only to a visible note.
        page_.updateAvailableText->SetActive(true);
        if (auto* label = page_.updateAvailableText->Get<Text>())
            label->text = texts::UpdateNote(page_.Language());
    }
    if (page_.currentToggle) {
        page_.currentToggle->interactable = true;
        if (page_.currentToggleText) {
            page_.currentToggleText->text =
                texts::CurrentToggle(page_.Language(), SizeLabel(*localSize));
        }
    }
    // Here serial may be the stored copy's, so the sizes, the date and the plans are looked up
    // under that serial.
    page_.StartTask(ShowGuideDownload(serial));
}

Task<bool> GuideCheck::CheckInternetConnection() {
    Task<bool> probe = ProbeGuideServer();
    bool connected = co_await probe;
    co_return connected;
}

Task<bool> GuideCheck::_CompareSerialScope(std::string serial, std::string other) {
    co_await NextFrame();
    HttpClient* http = AppServices::Http();
    if (!http)
        co_return false;
    std::string url = UrlFor(StaticVariables::UrlBase(), "compareSerialScope/", {serial, other},
                             StaticVariables::ApiKey());
    Pending<HttpResponse> request = http->WebRequest(url);
    HttpResponse response = co_await request;
    if (response.transportError) {
        Log::Error("Error: " + response.error);
        co_return false;
    }
    // Parsing runs without exceptions: malformed text gives a discarded value, which the check
    // below turns into false.
    auto json = nlohmann::json::parse(response.body, nullptr, false);
    // find is called on an object only, and the chain below tests result against end() before
    // reading it. An answer such as {"result": "true"} is refused as well, since its value is a
    // string and not a boolean.
    auto result = json.is_object() ? json.find("result") : json.end();
    if (json.is_discarded() || !json.is_object() || result == json.end() || !result->is_boolean()) {
        Log::Error("Compare serial error: the answer is not a serial comparison");
        co_return false;
    }
    bool same = result->get<bool>();
    Log::Info(std::string("Compare serial response: ") + (same ? "True" : "False"));
    co_return same;
}

Task<std::string> GuideCheck::_GetGuideSize(std::string serial, std::string mode) {
    Task<std::string> request = RequestGuideSize(std::move(serial), std::move(mode));
    std::string size = co_await request;
    co_return size;
}

// Works in two stages. The size requests fill the box quickly with the server's figures, then the
// manifest and the plans refine them to what a download would fetch. If the second stage yields
// nothing, the server's figures stand.
Task<> GuideCheck::ShowGuideDownload(std::string serial) {
    HttpClient* http = AppServices::Http();
    if (!http)
        co_return;
    // Without a stored date for this serial, the word "null" takes the date's place in the
    // request.
    std::string date = AppServices::Prefs().GetString(guide_keys::LastDate(serial), "null");
    const std::string lang = page_.Language();
    // Until its size arrives a choice shows "…" in place of the size.
    offlineSizeMb_ = onlineSizeMb_ = -1;
    // Clearing offerSerial_ is what withdraws the earlier results: OfferFor and PlanFor then give
    // null for the earlier serial, although plans_ still holds its old pointers.
    offer_.reset();
    offerSerial_.clear();
    if (page_.offlineToggleText)
        page_.offlineToggleText->text = texts::DownloadToggle(lang, "…");
    if (page_.onlineToggleText)
        page_.onlineToggleText->text = texts::OnlineToggle(lang, "…");
    if (page_.guideLanguagesText)
        page_.guideLanguagesText->element().SetActive(false);

    // Index 0 is offline and 1 is online, the same order as in plans and plans_.
    bool answered[2] = {false, false};
    // The requests run one after the other, offline first, so the box can open while the online
    // size is still "…".
    for (const char* mode : {"offline", "online"}) {
        std::string url = UrlFor(StaticVariables::UrlBase(), "getGuideSize/", {serial, mode, date},
                                 StaticVariables::ApiKey());
        Pending<HttpResponse> request = http->WebRequest(url);
        HttpResponse response = co_await request;
        bool offline = std::string(mode) == "offline";
        if (response.transportError) {
            Log::Error("Error: " + response.error);
            // The box opens even though the offline request failed, titled with the serial because
            // no guide title has arrived.
            if (offline && page_.onlineOfflineSelectionBox)
                page_.onlineOfflineSelectionBox->SetActive(true);
            if (page_.onlineOfflineTitle)
                page_.onlineOfflineTitle->text = ToUpperText(serial);
            StaticVariables::ShowToastMessage(texts::NoConnection(lang));
            // A failure in one mode does not end the loop; the other mode is still asked.
            continue;
        }
        // The selection box shows the title, so here an answer needs both members.
        auto parsed = ReadSizeResponse(response.body, true);
        if (!parsed) {
            Log::Error("Couldn't parse JSON. Check serial number.");
            StaticVariables::ShowToastMessage(texts::SerialNotFound(lang));
            continue;
        }
        if (offline && page_.onlineOfflineSelectionBox)
            page_.onlineOfflineSelectionBox->SetActive(true);
        if (page_.onlineOfflineTitle)
            page_.onlineOfflineTitle->text = ToUpperText(parsed->title);
        (offline ? offlineSizeMb_ : onlineSizeMb_) = ParseGuideSize(CommaToPoint(parsed->size));
        // Set after a parsed answer only. A mode that stays false gets no plan, and its label
        // keeps the "…".
        answered[offline ? 0 : 1] = true;
    }

    // With the guide's manifest, a download fetches only what the device lacks: that is the
    // size to show.
    std::shared_ptr<const UpdatePlan> plans[2];
    if (answered[0] || answered[1]) {
        Task<std::shared_ptr<const ManifestOffer>> asking = RequestManifestOffer(serial);
        std::shared_ptr<const ManifestOffer> offer = co_await asking;
        // Set even when the offer is null, which lets OfferAskedFor tell "asked, none offered"
        // from "not asked yet".
        offerSerial_ = serial;
        // offerSerial_ already names the new serial while the planning below is suspended; without
        // this reset PlanFor would give out plans of an earlier run.
        plans_[0] = plans_[1] = nullptr;
        if (offer) {
            offer_ = offer;
            for (int i = 0; i < 2; ++i) {
                if (!answered[i])
                    continue;
                Task<std::shared_ptr<const UpdatePlan>> planning = PlanGuideUpdate(
                    offer, page_.storagePath, i == 0 ? "offline" : "online", serial);
                plans[i] = co_await planning;
            }
        }
    }
    // Another run may have cleared or replaced offerSerial_ during the planning. Its results must
    // not be overwritten, so the plans wait in local variables and are stored only if the serial
    // still matches.
    if (offerSerial_ == serial) {
        plans_[0] = plans[0];
        plans_[1] = plans[1];
    }
    ShowSizes(serial, plans[0], plans[1], answered[0], answered[1]);
}

void GuideCheck::ShowSizes(const std::string& serial,
                           const std::shared_ptr<const UpdatePlan>& offline,
                           const std::shared_ptr<const UpdatePlan>& online, bool offlineAnswered,
                           bool onlineAnswered) {
    const std::string lang = page_.Language();
    // The plan's figure replaces the server's size in the member too, not just in the label. If
    // the server answered 120 and the plan fetches 3 MB, offlineSizeMb_ goes from 120 to about 3.
    if (offline)
        offlineSizeMb_ = GuideSize::Megabytes(offline->BytesToFetch());
    if (online)
        onlineSizeMb_ = GuideSize::Megabytes(online->BytesToFetch());
    if (offlineAnswered && page_.offlineToggleText)
        page_.offlineToggleText->text = texts::DownloadToggle(lang, SizeLabel(offlineSizeMb_));
    if (onlineAnswered && page_.onlineToggleText)
        page_.onlineToggleText->text = texts::OnlineToggle(lang, SizeLabel(onlineSizeMb_));

    // The note of an update says how little of the guide a download moves.
    if (offline && offline->way == UpdateWay::Objects && !offline->delta.reused.empty() &&
        page_.updateAvailableText && page_.updateAvailableText->activeSelf()) {
        // The text is rebuilt from the plain note instead of being appended to, so filling the box
        // again does not pile up lines.
        if (auto* note = page_.updateAvailableText->Get<Text>()) {
            note->text = texts::UpdateNote(lang) + "\n" +
                         texts::ChangedPart(lang, SizeLabelOfBytes(offline->ChangedBytes()),
                                            SizeLabelOfBytes(offline->offer.manifest.TotalBytes()));
        }
    }

    // A guide without pages in the active language says before the download which it has.
    const std::shared_ptr<const UpdatePlan>& plan = offline ? offline : online;
    // Both plans are made from the same offer, so the online one can stand in when there is no
    // offline plan. Without either there is no file list to read languages from.
    if (!plan || !page_.guideLanguagesText)
        return;
    std::vector<std::string> paths;
    paths.reserve(plan->offer.manifest.files.size());
    for (const ManifestFile& file : plan->offer.manifest.files)
        paths.push_back(file.path);
    std::vector<std::string> languages = package_paths::StartPageLanguages(paths);
    // An empty list means no start page language was recognised, so there is nothing to name and
    // the note stays hidden.
    if (languages.empty() || std::find(languages.begin(), languages.end(), lang) != languages.end())
        return;
    std::string names;
    for (const std::string& code : languages)
        names += (names.empty() ? "" : ", ") + NativeLanguageName(code);
    Log::Info("The guide " + serial + " has no pages in \"" + lang + "\"");
    page_.guideLanguagesText->text = texts::GuideLanguages(lang, names);
    page_.guideLanguagesText->element().SetActive(true);
}

// Null has two meanings here: the serial is not the one last asked about, or the server offered no
// manifest for it.
std::shared_ptr<const ManifestOffer> GuideCheck::OfferFor(const std::string& serial) const {
    return serial == offerSerial_ ? offer_ : nullptr;
}

std::shared_ptr<const UpdatePlan> GuideCheck::PlanFor(const std::string& serial,
                                                      const std::string& mode) const {
    // Any mode other than "online" selects the offline plan.
    return serial == offerSerial_ ? plans_[mode == "online" ? 1 : 0] : nullptr;
}

// Raises showEula on a difference but does not lower it when the sizes match, so a request for the
// terms made elsewhere survives.
Task<> GuideCheck::OnlineSizeCheck(std::string serial, double localSize) {
    Task<std::string> sizeRequest = _GetGuideSize(serial, "online");
    std::string answer = co_await sizeRequest;
    if (ParseGuideSize(answer) != localSize)
        StaticVariables::showEula = true;
}

// A missing directory is an error and not a size of 0, so callers can tell an absent guide from an
// empty one.
Result<double> GuideCheck::CheckLocalSize(const std::string& serial,
                                          const std::string& mode) const {
    std::string dir = GuideDirectory(page_.storagePath, mode, serial);
    if (!FileSystem::IsDirectory(dir))
        return Result<double>::Error("no directory " + dir);
    return GuideSize::MeasureTree(dir);
}

// Looks only for the directory, not at its contents; the second serial is ignored.
bool GuideCheck::CheckIfVersionDownloaded(const std::string& serial, const std::string&,
                                          const std::string& mode) const {
    return FileSystem::IsDirectory(GuideDirectory(page_.storagePath, mode, serial));
}

std::string GuideCheck::GetCurrentSerial(const std::string& mode) const {
    std::string area = page_.storagePath + mode + "/";
    auto dirs = FileSystem::ListDirectories(area);
    // A listing that fails is treated like an empty area.
    if (!dirs)
        return "";
    std::set<std::string> kept = KeptGuideSerials(area);
    std::string last;
    std::string lastKept;
    // Each name overwrites the one before, so the result depends on the order of the listing. With
    // A1, B2 and C3 listed in that order and C3 kept, last ends as B2 and lastKept as C3, and B2
    // is returned; C3 would be returned only if all three were kept.
    for (const auto& dir : *dirs) {
        std::string name = dir.filename().string();
        // A staging directory left by an interrupted installation is never a guide.
        if (name.empty() || name.front() == '.')
            continue;
        (kept.contains(name) ? lastKept : last) = name;
    }
    return last.empty() ? lastKept : last;
}

// The typed serial must pass as a single path segment before it is used to look for a directory.
// If it has no copy of its own, a current B2 with C3 and D4 kept gives B2, C3, D4.
std::vector<std::string> GuideCheck::StoredCopiesToCompare(const std::string& serial) const {
    std::string area = page_.storagePath + "offline/";
    // The typed serial's own copy is the one to check, kept or not.
    if (FileSystem::IsSafePathSegment(serial) &&
        FileSystem::IsDirectory(GuideDirectory(page_.storagePath, "offline", serial)))
        return {serial};
    std::vector<std::string> serials{GetCurrentSerial("offline")};
    for (const std::string& kept : KeptGuideSerials(area)) {
        // When every stored copy is kept, GetCurrentSerial has already returned one of them;
        // skipping it here avoids asking the server about it twice.
        if (kept != serials.front())
            serials.push_back(kept);
    }
    return serials;
}

}  // namespace vireon
