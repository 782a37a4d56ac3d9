/*
 * Fills the start page of a guide and sends the user on to its pages. Awake reads the language's
 * page record and then either fills in the machine, sections, reading position and page lists, or
 * clears the labels and offers other languages. The handlers pass their choice to the next scene
 * through StaticVariables, so those values are set before LoadScene is called. Opening a page also
 * pushes "StartPage" on the page history, the entry from which the page trail is counted. Without
 * a fader no scene changes.
 */
#include "viewer/start_page_manager.h"

#include "core/back_actions.h"
#include "core/fader_manager.h"
#include "core/language_names.h"
#include "core/localized.h"
#include "core/static_string_setter_script.h"
#include "core/static_variables.h"
#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"
#include "platform/text/text_helpers.h"
#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/template.h"
#include "platform/ui/widgets.h"
#include "viewer/package_paths.h"

namespace vireon {

namespace {
const char* Pick(const std::string& l, const char* fi, const char* sv, const char* other) {
    return ByLanguage(l, fi, sv, other);
}
}  // namespace

void StartPageManager::Awake() {
    using SV = StaticVariables;
    // The path is joined directly to "pages/" below, so it has to end with a separator.
    currentPath = SV::currentPath.value_or("");
    language = SV::currentLanguage.value_or("");
    auto* loop = FrameLoop::Current();
    SV::notificationBox = loop ? loop->Find("NotificationBox") : nullptr;

    const std::string lang = language;
    if (SV::scopeGuideFound) {
        SV::ShowToastMessage(
            std::string(Pick(lang, "Vastaava ohje (", "Motsvarande instruktioner (",
                             "Matching instructions (")) +
            SV::currentSerial.value_or("") +
            Pick(lang, ") löytyi laitteesta", ") finns på enheten", ") found from the device"));
        // Cleared once shown, so that the message does not come again when the start page is next
        // opened.
        SV::scopeGuideFound = false;
    }
    // Shown before the record is read; both failure paths below hide it again, so the terms do not
    // cover a page that has nothing to show.
    if (SV::showEula && eula)
        eula->SetActive(true);

    std::string text;
    // The language code names a directory of the package only when it is one plain name.
    auto read = FileSystem::IsSafePathSegment(language)
                    ? FileSystem::ReadText(currentPath + "pages/" + language + "/info.text")
                    : Result<std::string>::Error("not a language code");
    if (read) {
        text = *read;
    } else {
        if (eula)
            eula->SetActive(false);
        Log::Info("Selected language not found");
        SV::ShowToastMessage(Pick(lang, "Valittua kieltä ei löydy.",
                                  "Det valda språket hittades inte.",
                                  "Selected language not found."));
    }

    if (languageOffer)
        languageOffer->SetActive(false);
    // Tried only when the file could not be read. A file that is read but empty or damaged gets no
    // offer and leads back after the delay.
    bool offered = !read && ShowLanguageOffer();

    std::optional<StartPageInfo> parsed;
    if (!text.empty()) {
        auto record = PackageRecords::ReadStartPageInfo(text);
        if (record) {
            parsed = *record;
        } else {
            // A start page that cannot be read is treated like an empty one.
            Log::Error("Start page unreadable: " + record.error());
        }
    }
    // Hidden first, because ShowContinueReading only ever switches it on, and a guide without a
    // usable start page returns before reaching it.
    if (continueReading)
        continueReading->SetActive(false);
    for (Element* list : {bookmarks, recentPages}) {
        if (list)
            list->SetActive(false);
    }
    if (!parsed) {
        if (eula)
            eula->SetActive(false);
        for (Text* label : {machineName, button1, button2, button3, button4}) {
            if (label)
                label->text.clear();
        }
        // Cleared too, so that the name of a guide opened earlier does not stay behind as the
        // current machine.
        SV::currentMachineName = "";
        // With other languages on offer the user chooses; with none the page leads nowhere.
        if (!offered)
            Invoke("GoBack", kReturnDelay, [this] { GoBack(); });
        return;
    }
    // Set before ShowPageMarks, whose rows take their section names from `info`.
    info = *parsed;
    if (machineName)
        machineName->text = info.name;
    SV::currentMachineName = info.name;
    // When no icon name matches, the image keeps the picture it already has.
    for (const MachineIcon& icon : machineIcons) {
        if (icon.iconName == info.icon && machineImage)
            machineImage->sprite = icon.icon;
    }
    ShowContinueReading();
    ShowPageMarks();
    // Names and labels are paired by position, so both arrays have to stay in the same order.
    const std::string* names[] = {&info.button1_name, &info.button2_name, &info.button3_name,
                                  &info.button4_name};
    Text* labels[] = {button1, button2, button3, button4};
    for (int i = 0; i < 4; ++i) {
        if (labels[i])
            labels[i]->text = ToUpperText(*names[i]);
    }
}

// Adds one button for each language the package has a start page in. Returns false when there is
// none or a needed template part is missing, and Awake then schedules the return to the login
// page.
bool StartPageManager::ShowLanguageOffer() {
    std::vector<std::string> languages = package_paths::StartPageLanguages(currentPath);
    if (languages.empty() || !languageOffer || !languageOfferButtons || !languageButtonTemplate)
        return false;
    Log::Info("The guide has no start page in \"" + language + "\"; it offers " +
              std::to_string(languages.size()) + " other languages");
    if (languageOfferText) {
        languageOfferText->text =
            Pick(language, "Ohje ei ole valitulla kielellä. Avaa se kielellä:",
                 "Guiden finns inte på det valda språket. Öppna den på:",
                 "This guide is not in the chosen language. Open it in:");
    }
    for (const std::string& code : languages) {
        Element& option = Instantiate(*languageButtonTemplate, *languageOfferButtons);
        // Named as a button with an argument: the handler, "_" and the language.
        option.SetName("OpenInLanguage_" + code);
        if (Text* label = option.GetInChildren<Text>())
            label->text = NativeLanguageName(code);
        if (Button* button = option.Get<Button>()) {
            // The code is copied into the listener, since the click comes long after this loop has
            // ended.
            button->AddListener(
                Callback(*this, [code](StartPageManager& page) { page.OpenInLanguage(code); }));
        }
    }
    languageOffer->SetActive(true);
    return true;
}

void StartPageManager::OpenInLanguage(const std::string& code) {
    // The code becomes a directory name in Awake, so anything but one plain path segment is turned
    // away before it is stored.
    if (!FileSystem::IsSafePathSegment(code))
        return;
    Log::Info("The guide opens in \"" + code + "\"");
    // Awake takes its language from here, so it has to be set before the start page scene is
    // loaded again.
    StaticVariables::currentLanguage = code;
    if (fader)
        fader->LoadScene("GuideStartPage");
}

void StartPageManager::ShowContinueReading() {
    using SV = StaticVariables;
    lastRead = LoadReadingPosition(ReadingGuideKey(SV::storagePath.value_or(""), currentPath));
    // Only a page this guide still has, in this language.
    if (lastRead && !package_paths::FindPageFile(currentPath, language, lastRead->page))
        lastRead.reset();
    if (!continueReading || !lastRead)
        return;
    continueReading->SetActive(true);
    if (continueReadingText) {
        // A position saved without a title shows the page id in its place.
        std::string title = lastRead->title.empty() ? lastRead->page : lastRead->title;
        continueReadingText->text =
            std::string(Pick(language, "Jatka siitä, mihin jäit (", "Fortsätt där du slutade (",
                             "Continue where you left off (")) +
            title + ")";
    }
}

void StartPageManager::ShowPageMarks() {
    using SV = StaticVariables;
    // Kept in a member because the rows built below hold only an index into these lists.
    // Reordering `marks` after that would make a row open another page than the one it names.
    marks = CurrentPageMarks(ReadingGuideKey(SV::storagePath.value_or(""), currentPath),
                             currentPath, language);
    if (bookmarksTitle)
        bookmarksTitle->text = Pick(language, "Kirjanmerkit", "Bokmärken", "Bookmarks");
    if (recentPagesTitle)
        recentPagesTitle->text = Pick(language, "Viimeksi luetut", "Senast lästa", "Recently read");
    ShowList(marks.bookmarks, bookmarks, bookmarkRows, bookmarkTemplate,
             &StartPageManager::OpenBookmark);
    ShowList(marks.recent, recentPages, recentPageRows, recentPageTemplate,
             &StartPageManager::OpenRecentPage);
}

// Builds one row per entry for either list; `open` is the member function a click calls with the
// row's index. The holder is hidden when the list is empty, so no heading stands over nothing.
void StartPageManager::ShowList(const std::vector<PageMark>& list, Element* holder, Element* rows,
                                const Template& row, void (StartPageManager::*open)(int)) {
    if (!holder || !rows || !row)
        return;
    holder->SetActive(!list.empty());
    for (std::size_t i = 0; i < list.size(); ++i) {
        Element& element = Instantiate(row, *rows);
        // The labels are found by the names of the template's children; a row without one of them
        // is still added and can still be clicked.
        if (Element* title = element.Find("pageTitle"); title && title->Get<Text>())
            title->Get<Text>()->text = list[i].title.empty() ? list[i].page : list[i].title;
        if (Element* section = element.Find("pageSection"); section && section->Get<Text>())
            section->Get<Text>()->text = SectionName(info, list[i].section);
        if (auto* button = element.Get<Button>()) {
            const int index = static_cast<int>(i);
            button->AddListener(
                Callback(*this, [open, index](StartPageManager& m) { (m.*open)(index); }));
        }
    }
}

// The index is checked against the list as it is at the click, so one out of range opens nothing.
void StartPageManager::OpenBookmark(int index) {
    if (index >= 0 && index < static_cast<int>(marks.bookmarks.size()))
        OpenMarkedPage(marks.bookmarks[index]);
}

void StartPageManager::OpenRecentPage(int index) {
    if (index >= 0 && index < static_cast<int>(marks.recent.size()))
        OpenMarkedPage(marks.recent[index]);
}

void StartPageManager::OpenMarkedPage(const PageMark& mark) {
    using SV = StaticVariables;
    SV::nextPage = mark.page;
    SV::pageSection = mark.section;
    // Both are set to -1 so that an offset left by an earlier ContinueReading is not applied to
    // this page. A loaded position cannot be mistaken for it, as its offset is at least 0.
    SV::openAtRow = -1;
    SV::openAtOffset = -1;
    SV::pageHistory.push("StartPage");
    if (fader)
        fader->LoadScene("PageTemplate");
}

void StartPageManager::ContinueReading() {
    using SV = StaticVariables;
    if (!lastRead)
        return;
    // The section it was read in, when it is among the pages read last.
    SV::pageSection = 0;
    // A reading position does not store its section, so it is looked up in the recent pages. When
    // the page has dropped out of them the section stays 0, not known.
    for (const PageMark& mark : marks.recent) {
        if (mark.page == lastRead->page)
            SV::pageSection = mark.section;
    }
    SV::nextPage = lastRead->page;
    // Takes the user to the place on the page, where the bookmarks and recent pages pass -1.
    SV::openAtOffset = lastRead->offset;
    SV::openAtRow = -1;
    SV::pageHistory.push("StartPage");
    if (fader)
        fader->LoadScene("PageTemplate");
}

void StartPageManager::Update() {
    auto* loop = FrameLoop::Current();
    if (loop && loop->input().BackPressed())
        PreviousPageClicked();
}

// An empty link only shows a message: neither the history nor the next page changes, so the start
// page stays usable as it was.
void StartPageManager::OpenSection(int section, const std::string& link) {
    if (link.empty()) {
        ShowPageNotLinkedPopup();
        return;
    }
    // The section is passed along because the page trail falls back on it when the first page
    // opened is not a section's first page.
    StaticVariables::pageSection = section;
    StaticVariables::nextPage = link;
    StaticVariables::pageHistory.push("StartPage");
    if (fader)
        fader->LoadScene("PageTemplate");
}

void StartPageManager::ShowPageNotLinkedPopup() {
    Log::Info("No page linked");
    StaticVariables::ShowToastMessage(
        Pick(language, "Sivua ei löydy.", "Sidan hittas inte.", "No page linked."));
}

void StartPageManager::InfoButtonOnClick() {
    // Pushed here as well, so that the history shows the info page was reached from the start
    // page.
    StaticVariables::pageHistory.push("StartPage");
    if (fader)
        fader->LoadScene("InfoPage");
}

// Shared by the button and the back key, which Update watches, so both follow the same back rule
// for this screen.
void StartPageManager::PreviousPageClicked() {
    if (fader)
        RunBackAction(BackScreen::GuideStartPage, *fader);
}

// The delayed way out for a guide with nothing to show. It goes straight to the login page and
// does not pass through RunBackAction.
void StartPageManager::GoBack() {
    if (fader)
        fader->LoadScene("LoginPage");
}

}  // namespace vireon
