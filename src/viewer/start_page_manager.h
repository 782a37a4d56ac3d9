// The start screen of an opened guide ("GuideStartPage"): the machine's name and picture, four
// section buttons whose labels and first pages come from the package, and an info button. The
// terms of use and the safety question come first while the app state's showEula is set. A guide
// without a start page in the active language says so and offers the languages it has, a
// button each in that language's own name; one opens the guide in it. Only a guide without any
// start page goes back to the login page.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/media/picture.h"
#include "platform/ui/component.h"
#include "platform/ui/template.h"
#include "viewer/model/package_records.h"
#include "viewer/page_marks.h"
#include "viewer/reading_position.h"

namespace vireon {

class Element;
class FaderManager;
class Image;
class Template;
class Text;

// One built-in machine picture and its key.
struct MachineIcon {
    PicturePtr icon;
    std::string iconName;
};

class StartPageManager : public Component {
public:
    FaderManager* fader = nullptr;
    Text* machineName = nullptr;
    Image* machineImage = nullptr;
    std::vector<MachineIcon> machineIcons;
    Text* button1 = nullptr;
    Text* button2 = nullptr;
    Text* button3 = nullptr;
    Text* button4 = nullptr;
    Element* eula = nullptr;
    // "Continue where you left off": the button and its label.
    Element* continueReading = nullptr;
    Text* continueReadingText = nullptr;
    // The guide's bookmarks and its recently read pages (screen set-up): each list's element,
    // hidden while the list is empty, its heading, the parent of its rows and the row template
    // (a button with the labels "pageTitle" and "pageSection"). Rows "Bookmark#i",
    // "RecentPage#i".
    Element* bookmarks = nullptr;
    Text* bookmarksTitle = nullptr;
    Element* bookmarkRows = nullptr;
    Template bookmarkTemplate;
    Element* recentPages = nullptr;
    Text* recentPagesTitle = nullptr;
    Element* recentPageRows = nullptr;
    Template recentPageTemplate;
    PageMarks marks;
    std::string currentPath;
    std::string language;
    StartPageInfo info;
    std::optional<ReadingPosition> lastRead;
    // The offer of the guide's languages: the panel, its line, the column its buttons go into
    // and the button they are made from.
    Element* languageOffer = nullptr;
    Text* languageOfferText = nullptr;
    Element* languageOfferButtons = nullptr;
    const Template* languageButtonTemplate = nullptr;

    static constexpr double kReturnDelay = 2.0;

    void Awake() override;
    void Update() override;

    void FastGuideButtonOnClick() { OpenSection(1, info.button1_link); }
    void SafetyButtonOnClick() { OpenSection(2, info.button2_link); }
    void UserManualButtonOnClick() { OpenSection(3, info.button3_link); }
    void MaintenanceButtonOnClick() { OpenSection(4, info.button4_link); }
    void InfoButtonOnClick();
    void PreviousPageClicked();
    // Opens the page the user last read in this guide, where they left it.
    void ContinueReading();
    // Open the page of a row of the lists, as a link would: at its top.
    void OpenBookmark(int index);
    void OpenRecentPage(int index);
    // Opens this guide's start page again in the language `code`, which becomes the active one
    // until the login page restores the user's own.
    void OpenInLanguage(const std::string& code);

private:
    // Shows the offer when the guide has start pages in other languages; false when it has none.
    bool ShowLanguageOffer();
    void ShowContinueReading();
    void ShowPageMarks();
    void ShowList(const std::vector<PageMark>& list, Element* holder, Element* rows,
                  const Template& row, void (StartPageManager::*open)(int));
    void OpenMarkedPage(const PageMark& mark);
    void OpenSection(int section, const std::string& link);
    void GoBack();
    void ShowPageNotLinkedPopup();
};

}  // namespace vireon
