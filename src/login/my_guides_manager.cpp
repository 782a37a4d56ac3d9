/*
 * Runs the screen that lists the guides stored on the device and carries out what its rows offer.
 * Awake starts Refresh, which lists the guides and then asks the server about them; measuring and
 * file changes run in the background, and their results are applied after the co_await. Rows and
 * tasks address a guide by its index in guides_, so generation_ numbers the listings, and a
 * listing, marking or server check that resumes under another number gives up. A confirmed
 * deletion ends in a new listing and a new check. Opening and updating leave values in
 * StaticVariables for the next scene and load it.
 */
#include "login/my_guides_manager.h"

#include <cstdio>
#include <ctime>
#include <iomanip>
#include <sstream>

#include "acquisition/guide_installer.h"
#include "acquisition/guide_size_request.h"
#include "acquisition/harbour_content.h"
#include "acquisition/kept_guides.h"
#include "core/app_services.h"
#include "core/back_actions.h"
#include "core/dialogs.h"
#include "core/fader_manager.h"
#include "core/localized.h"
#include "core/model/guide_size.h"
#include "core/popup_setup_script.h"
#include "core/preference_keys.h"
#include "core/size_label.h"
#include "core/static_string_setter_script.h"
#include "core/static_variables.h"
#include "platform/runtime/background.h"
#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"
#include "platform/storage/preferences.h"
#include "platform/text/text_helpers.h"
#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/template.h"
#include "platform/ui/widgets.h"
#include "sideguides/model/port_info.h"
#include "viewer/page_marks.h"
#include "viewer/reading_position.h"

namespace vireon {

namespace {

using SV = StaticVariables;

// What the worker hands back: the guides, measured, and the device's free space.
struct Listing {
    std::vector<StoredGuide> guides;
    // Empty when the free space could not be read; the guides are still listed then.
    std::optional<std::uintmax_t> freeBytes;
};

// The area matters for machine guides only: "online" is the online guide, and any other area is
// labelled as downloaded.
std::string AreaLabel(const std::string& lang, StoredGuideKind kind, const std::string& area) {
    switch (kind) {
        case StoredGuideKind::GeneralInstructions:
            return ByLanguage(lang, "Yleisohjeet", "Allmänna instruktioner",
                              "General instructions");
        case StoredGuideKind::Harbour:
            return ByLanguage(lang, "Satamaohjeet", "Hamninstruktioner", "Harbour instructions");
        case StoredGuideKind::Machine:
            break;
    }
    if (area == "online")
        return ByLanguage(lang, "Verkko-opas", "Onlineguide", "Online guide");
    return ByLanguage(lang, "Ladattu opas", "Nedladdad guide", "Downloaded guide");
}

// The static string id of the machine type whose harbour folder is `folder`, or "".
std::string HarbourMachineType(const std::string& folder) {
    for (const char* type : {"fixed_cabin", "harvester", "forwarder"}) {
        // The folder name arrives without a trailing slash while HarbourFolderOf is compared in
        // its form with one, so the slash is added for the match.
        if (HarbourFolderOf(type) == folder + "/")
            return type;
    }
    return "";
}

std::string InUseText(const std::string& lang) {
    return ByLanguage(lang, "Opas on käytössä, eikä sitä voi poistaa nyt.",
                      "Guiden används och kan inte tas bort nu.",
                      "The guide is in use and cannot be deleted now.");
}

}  // namespace

// Units step by 1024, and the change to GB comes at exactly 1024 MB: 13,107,200 bytes are labelled
// from 12.5 as MB, while 1,610,612,736 bytes are 1536 MB and are labelled from 1.5 as GB.
std::string MyGuidesManager::BytesLabel(std::uintmax_t bytes) {
    constexpr double kMega = 1024.0 * 1024.0;
    double megabytes = static_cast<double>(bytes) / kMega;
    if (megabytes < 1024)
        return SizeLabel(megabytes) + " MB";
    return SizeLabel(megabytes / 1024) + " GB";
}

// Turns a stored UTC time into the device's local time, without the seconds: "2024-03-01 22:30:00"
// reads "2024-03-02 00:30" on a device two hours ahead of UTC. An empty or malformed text gives
// "", which ShowRows words as an unknown date.
std::string MyGuidesManager::LocalDateText(const std::string& utc) {
    std::tm parts{};
    std::istringstream in(utc);
    in >> std::get_time(&parts, "%Y-%m-%d %H:%M:%S");
    if (in.fail())
        return "";
    // timegm reads the parts as UTC; mktime would take them as local time and shift the result by
    // the zone's offset.
    std::time_t time = timegm(&parts);
    std::tm local{};
    if (time == static_cast<std::time_t>(-1) || !localtime_r(&time, &local))
        return "";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

std::string MyGuidesManager::Language() const {
    return SV::currentLanguage.value_or("");
}

void MyGuidesManager::Awake() {
    storagePath = SV::storagePath.value_or(AppServices::DataDirectory() + "/");
    // Paths on this screen are built by plain concatenation, such as storagePath + area + "/", so
    // the root has to end in a slash.
    if (!storagePath.empty() && storagePath.back() != '/')
        storagePath += "/";
    auto* loop = FrameLoop::Current();
    SV::notificationBox = loop ? loop->Find("NotificationBox") : nullptr;
    const std::string lang = Language();
    if (headerTitle)
        headerTitle->text = ByLanguage(lang, "OMAT OPPAAT", "MINA GUIDER", "MY GUIDES");
    StartTask(Refresh());
}

void MyGuidesManager::Update() {
    auto* loop = FrameLoop::Current();
    // While the yes/no question is open, the back key must not leave the screen underneath it.
    bool dialogOpen = screenRoot && Dialogs::YesNoOpen(*screenRoot);
    if (loop && loop->input().BackPressed() && !dialogOpen)
        PreviousPageClicked();
}

void MyGuidesManager::PreviousPageClicked() {
    if (fader)
        RunBackAction(BackScreen::MyGuides, *fader);
}

// The order matters: CheckServer walks the guides and rows that ListGuides has just made, and its
// answers are written into those rows. The list is therefore on screen before the first network
// call.
Task<> MyGuidesManager::Refresh() {
    Task<> list = ListGuides();
    co_await list;
    Task<> check = CheckServer();
    co_await check;
}

Task<> MyGuidesManager::ListGuides() {
    // Taking a new number makes every older listing, marking or server check stop at its next
    // comparison. Both flags fall at once, so neither describes the list that is about to be
    // replaced.
    int generation = ++generation_;
    listed_ = false;
    serverChecked_ = false;
    if (loadingIcon)
        loadingIcon->SetActive(true);
    // The worker gets its own copies of the root and the language, so it never reads this object's
    // members from another thread.
    std::string root = storagePath;
    std::string lang = Language();
    // A large guide takes a while to measure: never on the UI thread.
    Pending<Listing> work = RunInBackground<Listing>([root, lang] {
        Listing listing;
        listing.guides = FindStoredGuides(root, lang);
        if (auto free = FileSystem::FreeSpace(root))
            listing.freeBytes = *free;
        return listing;
    });
    Listing listing = co_await work;
    // A newer listing has started meanwhile. The loading icon is left on, since the newer one
    // still needs it and turns it off itself.
    if (generation != generation_)
        co_return;
    guides_ = std::move(listing.guides);
    if (loadingIcon)
        loadingIcon->SetActive(false);
    if (freeSpaceText) {
        freeSpaceText->text =
            listing.freeBytes ? std::string(ByLanguage(
                                    lang, "Vapaata tilaa laitteessa: ",
                                    "Ledigt utrymme på enheten: ", "Free space on the device: ")) +
                                    BytesLabel(*listing.freeBytes)
                              : std::string(ByLanguage(lang, "Vapaata tilaa ei voitu lukea.",
                                                       "Ledigt utrymme kunde inte läsas.",
                                                       "The free space could not be read."));
    }
    // From the assignment of guides_ to the end of ShowRows nothing suspends, so no handler can
    // run while the rows still belong to the old list.
    ShowRows();
    ShowKeptSize();
    listed_ = true;
}

// Adds up the guides marked as kept and hides the label when there are none. It is called after a
// listing and again after each successful change of a mark, and works from guides_ alone without
// reading the disk.
void MyGuidesManager::ShowKeptSize() {
    if (!keptSizeText)
        return;
    std::uintmax_t bytes = 0;
    // Tracked apart from the sum, because a kept guide whose size is unknown adds 0 bytes and must
    // still make the label visible.
    bool any = false;
    for (const StoredGuide& guide : guides_) {
        if (!guide.kept)
            continue;
        any = true;
        bytes += guide.bytes.value_or(0);
    }
    keptSizeText->element().SetActive(any);
    keptSizeText->text =
        std::string(ByLanguage(Language(),
                               "Säilytettävät oppaat: ", "Behållna guider: ", "Kept guides: ")) +
        BytesLabel(bytes);
}

// Handler of a row's keep toggle. A request for the state already recorded in guides_ does
// nothing, so no file work starts for it.
void MyGuidesManager::KeepStoredGuide(std::size_t index, bool keep) {
    if (index >= guides_.size() || !CanKeepStoredGuide(guides_[index]) ||
        guides_[index].kept == keep)
        return;
    StartTask(MarkKept(index, keep));
}

Task<> MyGuidesManager::MarkKept(std::size_t index, bool keep) {
    // The index is only good for the current listing. What the worker needs is copied out before
    // the wait, and guides_ and rows_ are touched again only if the number is unchanged.
    const int generation = generation_;
    std::string area = storagePath + guides_[index].area + "/";
    std::string serial = guides_[index].serial;
    Pending<Status> work =
        RunInBackground<Status>([area, serial, keep] { return SetGuideKept(area, serial, keep); });
    Status marked = co_await work;
    // A listing made since shows what the marks say now.
    if (generation != generation_)
        co_return;
    if (!marked) {
        Log::Error("Cannot " + std::string(keep ? "keep " : "stop keeping ") + serial + ": " +
                   marked.error());
        // The toggle already shows the user's choice, but the mark was not written: it goes back
        // to the recorded state, without notifying so that this is not taken for another press.
        rows_[index]->keepToggle->SetIsOnWithoutNotify(guides_[index].kept);
        SV::ShowToastMessage(ByLanguage(Language(), "Opasta ei voitu säilyttää.",
                                        "Guiden kunde inte behållas.",
                                        "The guide could not be kept."));
        co_return;
    }
    Log::Info(std::string(keep ? "Kept " : "No longer kept: ") + guides_[index].directory);
    // The record follows the disk only after success, and the sum is taken from the record, so it
    // has to change before ShowKeptSize runs.
    guides_[index].kept = keep;
    ShowKeptSize();
}

// Rebuilds all rows from guides_. The old rows are destroyed and their pointers dropped together,
// so rows_ keeps no pointer to a removed row. The text for an empty list is set before the check
// of the container and template, so it appears even when no rows can be made.
void MyGuidesManager::ShowRows() {
    for (StoredGuideRow* row : rows_)
        row->element().Destroy();
    rows_.clear();
    const std::string lang = Language();
    if (noGuidesText) {
        noGuidesText->element().SetActive(guides_.empty());
        noGuidesText->text =
            ByLanguage(lang, "Laitteessa ei ole oppaita.", "Det finns inga guider på enheten.",
                       "There are no guides on the device.");
    }
    if (!storedGuides || !rowTemplate)
        return;
    auto& prefs = AppServices::Prefs();
    for (std::size_t i = 0; i < guides_.size(); ++i) {
        StoredGuide& guide = guides_[i];
        if (guide.kind == StoredGuideKind::Harbour) {
            // A harbour folder is named by its machine type, as on the harbour screen.
            auto name = LookUpStaticString(SV::staticStrings.value_or(""),
                                           HarbourMachineType(guide.serial));
            // The name is written back into guides_, not just shown, because OpenStoredGuide later
            // passes it on as the machine name. A failed or empty lookup leaves the name found by
            // the listing.
            if (name && !name->empty())
                guide.name = *name;
        }
        auto& row = Instantiate<StoredGuideRow>(*rowTemplate, *storedGuides);
        rows_.push_back(&row);
        row.machineName->text = guide.name.empty() ? guide.serial : guide.name;
        // A harbour folder's name means nothing to a user: its machine type names it.
        std::string details =
            guide.kind == StoredGuideKind::Harbour
                ? AreaLabel(lang, guide.kind, guide.area)
                : guide.serial + "  ·  " + AreaLabel(lang, guide.kind, guide.area);
        // A guide that could not be measured shows "?", which keeps it apart from one of 0 bytes.
        details += "  ·  " + (guide.bytes ? BytesLabel(*guide.bytes) : std::string("?"));
        row.guideDetails->text = details;
        std::string date = LocalDateText(prefs.GetString(guide_keys::LastDate(guide.serial), ""));
        row.downloadDate->text =
            guide.kind == StoredGuideKind::Harbour
                ? std::string(ByLanguage(lang, "Tulee sovelluksen mukana", "Medföljer appen",
                                         "Comes with the app"))
            : date.empty()
                ? std::string(ByLanguage(lang, "Latauspäivä ei tiedossa", "Nedladdningsdatum okänt",
                                         "Download date unknown"))
                : std::string(ByLanguage(lang, "Ladattu ", "Nedladdad ", "Downloaded ")) + date;
        // Both server texts start hidden; CheckServer turns them on only for machine guides and
        // only once the server has been reached.
        row.serverState->element().SetActive(false);
        row.serverChecking->element().SetActive(false);
        // The server's guides are fetched again through the login page; the harbour
        // instructions come with the app and stay.
        row.updateButton->element().SetActive(guide.kind == StoredGuideKind::Machine);
        row.deleteButton->element().SetActive(guide.kind != StoredGuideKind::Harbour);
        row.keepToggle->element().SetActive(CanKeepStoredGuide(guide));
        // The recorded mark is shown before the listener is added and without notifying, so
        // building a row does not count as a change by the user.
        row.keepToggle->SetIsOnWithoutNotify(guide.kept);
        row.keepToggleText->text =
            ByLanguage(lang, "Säilytä laitteessa", "Behåll på enheten", "Keep on this device");
        // Each handler captures the position by value, not a reference to the guide, as the loop
        // variable and the list are both gone or replaced later. The handlers check the index
        // against guides_ before using it.
        row.keepToggle->onValueChanged.push_back(
            Callback(*this, [i](MyGuidesManager& m, bool on) { m.KeepStoredGuide(i, on); }));
        row.openButton->AddListener(
            Callback(*this, [i](MyGuidesManager& m) { m.OpenStoredGuide(i); }));
        row.updateButton->AddListener(
            Callback(*this, [i](MyGuidesManager& m) { m.UpdateStoredGuide(i); }));
        row.deleteButton->AddListener(
            Callback(*this, [i](MyGuidesManager& m) { m.DeleteStoredGuide(i); }));
    }
}

// Compares each stored machine guide with the server's size for it, one request after another, and
// writes the result into the guide's row. Every wait is followed by a comparison of the listing
// number, because a new listing replaces both guides_ and the row objects.
Task<> MyGuidesManager::CheckServer() {
    // The rows are made again after a delete: the answers of an older listing are dropped.
    const int generation = generation_;
    Task<bool> probe = ProbeGuideServer();
    bool connected = co_await probe;
    const std::string lang = Language();
    if (connected && generation == generation_) {
        // Every guide the server is asked about says so until its answer comes.
        for (std::size_t i = 0; i < guides_.size(); ++i) {
            if (guides_[i].kind != StoredGuideKind::Machine)
                continue;
            rows_[i]->serverChecking->element().SetActive(true);
            rows_[i]->serverChecking->text =
                ByLanguage(lang, "Tarkistetaan uudempaa versiota…", "Söker efter en nyare version…",
                           "Checking for a newer version…");
        }
    }
    // Without a connection the loop body never runs: the rows keep their server texts hidden, and
    // the method goes straight to its end.
    for (std::size_t i = 0; connected && i < guides_.size(); ++i) {
        if (generation != generation_)
            co_return;
        if (guides_[i].kind != StoredGuideKind::Machine)
            continue;
        Task<std::string> request = RequestGuideSize(guides_[i].serial, guides_[i].area);
        std::string answer = co_await request;
        if (generation != generation_)
            co_return;
        // The reference is taken after the last wait of this round; one held across a co_await
        // could point into a list that has since been replaced.
        const StoredGuide& guide = guides_[i];
        double serverSize = ParseGuideSize(answer);
        rows_[i]->serverChecking->element().SetActive(false);
        Text* state = rows_[i]->serverState;
        state->element().SetActive(true);
        StoredGuideRow& row = *rows_[i];
        // A negative size stands for an answer without a usable size. A copy that could not be
        // measured has nothing to compare, so it gets the same text.
        if (serverSize < 0 || !guide.bytes) {
            state->text = ByLanguage(lang, "Uudempaa versiota ei voitu tarkistaa",
                                     "Kunde inte se om det finns en nyare version",
                                     "Could not check for a newer version");
            state->SetTone(row.uncheckedColor);
        } else if (serverSize != GuideSize::Megabytes(*guide.bytes)) {
            // No version number is compared: a difference in size is the only sign, so a server
            // package smaller than the stored copy also counts as newer.
            state->text = std::string("⬇ ") + ByLanguage(lang, "Uudempi versio saatavilla",
                                                         "En nyare version finns",
                                                         "A newer version is available");
            state->SetTone(row.newerColor);
        } else {
            state->text =
                std::string("✓ ") + ByLanguage(lang, "Ajan tasalla", "Aktuell", "Up to date");
            state->SetTone(row.upToDateColor);
        }
    }
    // Set also when the server could not be reached: the flag says that the check of this listing
    // is over, not that any guide was compared.
    if (generation == generation_)
        serverChecked_ = true;
}

// Puts the guide's path, mode and names into the shared variables before the scene change, since
// the next scene is chosen and described through them. Harbour instructions go to "PageTemplate",
// the other kinds to "GuideStartPage".
void MyGuidesManager::OpenStoredGuide(std::size_t index) {
    if (index >= guides_.size() || !opening_.empty())
        return;
    const StoredGuide& guide = guides_[index];
    // From here on a second press on any row is ignored, and InUse reports this guide as taken, so
    // it cannot be deleted while the next scene loads.
    opening_ = guide.directory;
    SV::currentPath = guide.directory;
    SV::pageHistory.push("MyGuides");
    if (guide.kind == StoredGuideKind::Harbour) {
        // A machine type of the harbour instructions opens at its topics, as on the harbour
        // screen.
        SV::currentMode = "online";
        SV::currentMachineName = ToUpperText(guide.name.empty() ? guide.serial : guide.name);
        SV::nextPage = "info";
        if (fader)
            fader->LoadScene("PageTemplate");
        return;
    }
    // Only a machine guide takes its mode from the area it is stored in; general instructions open
    // as "offline" whatever their area.
    SV::currentMode = guide.kind == StoredGuideKind::Machine ? guide.area : "offline";
    SV::currentSerial = guide.serial;
    // Only a machine's serial is remembered as the last one; opening general instructions leaves
    // the remembered serial as it was.
    if (guide.kind == StoredGuideKind::Machine)
        AppServices::Prefs().SetString(guide_keys::kLastSerial, guide.serial);
    if (fader)
        fader->LoadScene("GuideStartPage");
}

void MyGuidesManager::UpdateStoredGuide(std::size_t index) {
    if (index >= guides_.size() || guides_[index].kind != StoredGuideKind::Machine)
        return;
    // The login page fetches it again: with the serial filled in, it runs its guide check,
    // which offers the server's copy when it differs from the stored one.
    SV::guideToCheck = guides_[index].serial;
    if (fader)
        fader->LoadScene("LoginPage");
}

// Tells whether a guide must be left alone now. A running deletion blocks every guide, so
// deletions go one at a time. The installer is asked about the whole area, not the serial: an
// installation under "offline" holds back all offline guides, but not the online ones.
bool MyGuidesManager::InUse(const StoredGuide& guide) const {
    if (deleting_ || guide.directory == opening_)
        return true;
    if (guide.kind == StoredGuideKind::Harbour)
        return HarbourContent::Installing();
    return GuideInstaller::IsInstalling(storagePath + guide.area + "/");
}

void MyGuidesManager::DeleteStoredGuide(std::size_t index) {
    if (index >= guides_.size())
        return;
    const StoredGuide& guide = guides_[index];
    if (guide.kind == StoredGuideKind::Harbour)
        return;
    // Checked before the question is asked, so the user does not confirm something that would then
    // be refused; AskAndDelete checks again after the answer.
    if (InUse(guide)) {
        Log::Info("Not deleted, in use: " + guide.directory);
        SV::ShowToastMessage(InUseText(Language()));
        return;
    }
    if (!screenRoot || Dialogs::YesNoOpen(*screenRoot))
        return;
    StartTask(AskAndDelete(guide));
}

// Takes the guide by value: the question can stay open for long, and a new listing would leave a
// reference into guides_ dangling. The steps are question, second check, file removal, clean-up of
// what was remembered about the guide, new list, message, server check.
Task<> MyGuidesManager::AskAndDelete(StoredGuide guide) {
    const std::string lang = Language();
    // A named guide reads "Name (serial)" in the question, an unnamed one just its serial.
    std::string title = guide.name.empty() ? guide.serial : guide.name + " (" + guide.serial + ")";
    std::shared_ptr<DialogAnswer> answer = Dialogs::AskYesNo(
        *screenRoot, std::string(ByLanguage(lang, "Poistetaanko opas ", "Ta bort guiden ",
                                            "Delete the guide ")) +
                         title +
                         ByLanguage(lang, " laitteesta?", " från enheten?", " from the device?"));
    if (!answer)
        co_return;
    // By reference: a closure that owned a copy would be destroyed twice by g++ 12 inside the
    // co_await expression (see task.h).
    co_await Until([&answer] { return !answer->stopped; });
    // Closing the question without a yes ends here, before anything has been changed.
    if (!answer->yes)
        co_return;
    // Opened or installed while the question was on screen.
    if (InUse(guide)) {
        SV::ShowToastMessage(InUseText(lang));
        co_return;
    }
    // Nothing suspends between the check above and this line, so no second deletion can slip in
    // between. The flag is cleared right after the wait, before the result is looked at, so a
    // failed deletion does not block the later ones.
    deleting_ = true;
    std::string root = storagePath;
    Pending<Status> work =
        RunInBackground<Status>([root, guide] { return DeleteStoredGuideFiles(root, guide); });
    Status deleted = co_await work;
    deleting_ = false;
    std::string message;
    if (!deleted) {
        Log::Error("Cannot delete " + guide.directory + ": " + deleted.error());
        message = ByLanguage(lang, "Oppaan poisto epäonnistui.", "Guiden kunde inte tas bort.",
                             "The guide could not be deleted.");
    } else {
        // The date is kept by serial, for both areas: it goes with the serial's last copy.
        std::string other = guide.area == "offline" ? "online" : "offline";
        // With a serial stored in both areas, deleting the offline copy finds the online directory
        // and keeps the date, which that row still shows. For general instructions no other copy
        // is looked for.
        bool otherCopy = guide.kind == StoredGuideKind::Machine &&
                         FileSystem::IsDirectory(GuideDirectory(root, other, guide.serial));
        if (!otherCopy)
            AppServices::Prefs().DeleteKey(guide_keys::LastDate(guide.serial));
        // The reading position and page marks are keyed by the guide's directory, so they are
        // forgotten even when the serial's other copy stays.
        ForgetReadingPosition(ReadingGuideKey(root, guide.directory));
        ForgetPageMarks(ReadingGuideKey(root, guide.directory));
        Log::Info("Deleted the guide " + guide.directory);
        message = ByLanguage(lang, "Opas poistettu.", "Guiden har tagits bort.",
                             "The guide was deleted.");
    }
    // The message comes with the new list, so that what it says is what the screen shows.
    Task<> list = ListGuides();
    co_await list;
    SV::ShowToastMessage(message);
    // The new rows start with their server texts hidden, so the server is asked again, after a
    // failed deletion as well.
    Task<> check = CheckServer();
    co_await check;
}

}  // namespace vireon
