// The page screen ("PageTemplate"): one screen shows every page of a guide. When it loads,
// PageManager finds the page's description file in the package, puts its title into the
// header and adds one row element per row to the list in the scroll view, each made from the
// template of the row's component kind and filled by the row's own PageComponentSetup, its
// pictures loading in the background. It keeps the reading position across page changes (each
// page's place in the page history, and the link depth) and does the back step from a page.
//
// Order: Awake (the screen's load step) reads the page; Start (once every element of the
// screen exists) builds the first rows, and each frame after it the next kRowsPerFrame, each
// row's picture load starting as its row is built, so the list shows at once with rows that
// fill as their pictures arrive, and no frame waits for the whole of a long page. A page that
// is missing, damaged, too large or cut to the limits of PackageLimits says so in a notice at
// the top of the list. UI thread only; the picture tasks resume on the UI thread and end with
// the screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/picture.h"
#include "platform/runtime/task.h"
#include "platform/ui/component.h"
#include "platform/ui/template.h"
#include "viewer/model/component_kinds.h"
#include "viewer/model/package_records.h"
#include "viewer/page_marks.h"
#include "viewer/page_trail.h"

namespace vireon {

class PictureViewer;

class Element;
class FaderManager;
class FullscreenVideoPlayerManagerScript;
class PageComponentSetup;
class ScrollView;
class Text;

// One entry of the component template table.
struct PageComponentTemplate {
    Template componentTemplate;  // its root carries a PageComponentSetup
    std::string componentName;
    SetupType setupType = SetupType::Text;
};

// One built-in icon and its key.
struct Icon {
    PicturePtr iconSprite;
    std::string iconName;
};

class PageManager : public Component {
public:
    // The screen's picture viewer, which a tap on a row's picture opens (screen set-up).
    PictureViewer* pictureViewer = nullptr;
    FullscreenVideoPlayerManagerScript* videoManager = nullptr;
    Element* videoPlayer = nullptr;
    FaderManager* fader = nullptr;
    Element* contentParent = nullptr;
    Text* headerTitle = nullptr;
    Text* machineText = nullptr;
    Template margin;
    std::vector<PageComponentTemplate> _components;
    std::vector<Icon> icons;
    std::optional<DynamicPage> _page;
    std::string targetPage;
    Element* scrollContent = nullptr;
    bool scrollPositionSet = false;
    float autoScrollSpeed = 10000;

    // The scroll view that moves scrollContent (the screen sets it up with the content).
    ScrollView* scrollView = nullptr;
    // The notice at the top of the list, made when the page cannot be shown whole (screen
    // set-up): its first text label gets the message.
    Template noticeTemplate;
    // The bookmark toggle of the header (screen set-up): its look while the page is bookmarked
    // and while it is not, both children of the button, which is hidden on pages that are no
    // guide's (the harbour instructions).
    Element* bookmarkOn = nullptr;
    Element* bookmarkOff = nullptr;
    // The header's trail (screen set-up): the row that receives its parts, each part (a button
    // whose first text label gets the part's text) and the text between two parts ("›") or in
    // place of the parts left out ("…").
    Element* pageTrail = nullptr;
    Template trailPartTemplate;
    Template trailTextTemplate;
    static constexpr const char* kTrailSeparator = "›";
    static constexpr const char* kTrailEllipsis = "…";

    static constexpr const char* kMissingPageTitle = "VIREON";
    static constexpr double kContentUpdateDelay = 0.2;
    // Rows built in one frame: a screen's worth, in a few milliseconds.
    static constexpr std::size_t kRowsPerFrame = 40;

    void Awake() override;
    void Start() override;
    void Update() override;

    // Saves the reading position: into the app state's guideScrollPosition, and as this page's
    // place in the page history, where going back to it returns (core/back_actions.h). The
    // components call it before they leave the page.
    void GetScrollPosition();
    // One step of a scroll towards guideScrollPosition (the key 2). A page never scrolls
    // towards it by itself: a page reached forward opens at its top, and one reached by going
    // back at its own place.
    void SetScrollPosition();
    void PreviousPageClicked();
    void CloseVideo();

    // Adds the page to the guide's bookmarks, or removes it from them.
    void ToggleBookmark();
    bool bookmarked() const { return bookmarked_; }
    // Goes back to the part `index` of the trail, as that many presses of back would.
    void TrailPartClicked(int index);
    const std::vector<TrailPart>& trail() const { return trail_; }

    // The reading position: how far scrollContent has moved up, in layout units.
    float ScrollPosition() const;
    // Picture loads started by this page that have not ended yet (the first load of each row;
    // pictures brought back to a row that scrolls near again are not counted).
    int picturesLoading() const { return picturesLoading_; }
    // Whether rows of the page are still to be built.
    bool building() const;

    // Marks where the typed words occur on the page (its title and the texts of its rows, also
    // of rows built later), or no marks for "". The page opened from a search result shows the
    // words of that search.
    void ShowSearch(const std::string& typed);
    // The rows (indices in the page file) that hold one of the words shown, in order.
    const std::vector<int>& hitRows() const { return hitRows_; }
    // Scrolls the page so that the row stands at the top of the view (once it is built).
    void ShowRow(int row);
    // The row the page was opened at (a search hit's), or -1.
    int openedAtRow() const { return openedAtRow_; }
    // The notice the page shows, "" for none.
    std::string NoticeText() const;

    // How far from the view, in heights of the view, a row's pictures are kept: a row within
    // kKeepScreens above or below it has its pictures (brought back when it comes that near);
    // one further away than kDropScreens lets them go, so a long page of large photos holds
    // only the pictures near where the user reads. Between the two a row keeps what it has,
    // so a row at the edge is not dropped and decoded again with every small scroll. Two
    // heights ahead give a large PNG time to decode while the list flies by on a short
    // (landscape) view.
    static constexpr float kKeepScreens = 2;
    static constexpr float kDropScreens = 3;

private:
    Task<> UpdateContentSection();
    Task<> SetupWithImage(SetupType setupType, RowComponent component,
                          PageComponentSetup* setupScript);
    Task<> SetupWith2Images(SetupType setupType, RowComponent component1, RowComponent component2,
                            PageComponentSetup* setupScript);
    void StartRows();
    // Builds up to `count` more rows, in order.
    void BuildRows(std::size_t count);
    void ShowNotice();
    // The row's texts marked where the words of the search shown occur.
    void MarkRow(PageComponentSetup* setup);
    // A row whose pictures have arrived: from now on they are dropped while it is far from the
    // view and brought back when it comes near. `url2` is empty for a row of one picture.
    void KeepNearView(PageComponentSetup* setup, std::string url1, std::string url2);
    // Drops the pictures of far rows and brings back those of rows near the view.
    void KeepPicturesNearView();
    Task<> BringBackPictures(std::size_t row);
    // How far a row lies outside the view (0 when it shows), in heights of the view.
    float ScreensFromView(const PageComponentSetup& setup) const;
    PageComponentSetup* AddRow(const PageComponentTemplate& entry);

    // Opening at a search hit's row or at a resumed reading position: applied each frame
    // until the rows and their pictures are in place, since they move the rows below them.
    void ApplyOpeningPosition();
    // Keeps where the user reads, for "continue where you left off", twice a second at most.
    void KeepReadingPosition();
    // A page of a guide: noted as read last, its bookmark state and its trail shown.
    void ShowPageMarks();
    void ShowBookmarkState();
    // Shows the trail's parts that fit the row's width (again when the width changes).
    void LayoutTrail();

    int picturesLoading_ = 0;
    std::size_t nextRow_ = 0;
    enum class Notice : std::uint8_t {
        None = 0,
        Missing = 1,
        Damaged = 2,
        TooLarge = 3,
        RowsLeftOut = 4,
        TextsCut = 5
    };
    Notice notice_ = Notice::None;
    std::vector<std::string> searchWords_;
    std::vector<int> hitRows_;
    int openedAtRow_ = -1;
    // The rows whose pictures are kept only while they are near the view.
    struct RowPictures {
        PageComponentSetup* setup = nullptr;
        std::string url1;
        std::string url2;
        bool held = true;  // its pictures are in its images
        bool loading = false;
    };
    std::vector<RowPictures> rowPictures_;
    bool contentUpdated_ = false;
    bool scrollDoneLogged_ = false;
    // The row element of each page row that has one, by the row's index in the page file.
    std::vector<std::pair<int, Element*>> rowElements_;
    int currentRow_ = -1;
    int openAtRow_ = -1;
    float openAtOffset_ = -1;
    // The scroll view's count of user moves when the page began to be held at its opening place.
    static constexpr unsigned kNotPlaced = ~0u;
    unsigned openingMoves_ = kNotPlaced;
    // The size of the page history while this page shows.
    std::size_t historyDepth_ = 0;
    std::string readingKey_;
    PageMark mark_;
    bool bookmarked_ = false;
    std::vector<TrailPart> trail_;
    std::vector<Element*> trailParts_;
    std::vector<Element*> trailSeparators_;
    Element* trailEllipsis_ = nullptr;
    float trailWidth_ = -1;
    float keptOffset_ = -1;
    double keptAt_ = 0;
};

}  // namespace vireon
