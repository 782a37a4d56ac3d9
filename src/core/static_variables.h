// The app state: the process-wide fields through which screens hand data to each other. A
// screen writes what the next one needs, then changes screen; the next screen reads the fields
// when it loads. Nothing here is persisted; what must survive a restart lives in the
// preferences store or under the storage root. UI thread only.
//
// Strings that may be "null" (never set) are std::optional: the difference between null and
// empty matters (an empty language code stays empty, a null one becomes "fi").
#pragma once

#include <optional>
#include <stack>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/element.h"

namespace vireon {

// One language that the guide server offers.
struct LanguageOption {
    std::string langShort;
    std::string langLong;
    bool operator==(const LanguageOption&) const = default;
};

using NullableString = std::optional<std::string>;

// Where the user left a page of the page history: the page, the size of the history while it
// showed, and how far it was scrolled (layout units). See core/back_actions.h.
struct PagePlace {
    std::size_t depth = 0;
    std::string page;
    float offset = 0;
    bool operator==(const PagePlace&) const = default;
};

// Every field of the app state with its initial value. They live in one aggregate so that a new
// app life (each test's) starts from a fresh value in one assignment and no field can be
// forgotten; a new field goes here, with its name bound in StaticVariables below.
struct AppStateFields {
    NullableString storagePath;
    NullableString targetPath;
    NullableString currentLanguage;
    NullableString staticStrings;
    std::optional<std::vector<LanguageOption>> languages;
    NullableString currentPath;
    NullableString currentMode;
    NullableString currentMachineName;
    NullableString nextPage;
    std::stack<std::string> pageHistory;
    std::stack<std::string> visnavHistory;
    NullableString targetVisNavPage;
    int guideDepth = 0;
    float guideScrollPosition = 0;
    bool showEula = false;
    bool scopeGuideFound = false;
    NullableString currentSerial;
    // The box of the current screen; empty once that screen is gone.
    ElementHandle notificationBox;
    // An asset download of the cabin content store runs, and one failed to be stored (see
    // cabin/get_downloadables.h).
    bool downloading = false;
    bool foundProblem = false;
    // Where the next page screen opens its page instead of at its top: the row of a search hit,
    // or a reading position to resume (layout units); -1 for neither.
    int openAtRow = -1;
    float openAtOffset = -1;
    // Where the user left the pages below the one shown, for the back step.
    std::vector<PagePlace> pagePlaces = {};
    // The section (1 to 4) the pages being read were opened in from the start page, 0 when not
    // known: the page header names it.
    int pageSection = 0;
    // What was typed when a search result was opened, and the page it opened: that page marks
    // the words where they occur.
    NullableString pageSearch;
    NullableString pageSearchPage;
    // A serial the login page checks as soon as it loads (the guide list's update).
    NullableString guideToCheck;
    // The serial scan: the screen that opened it (the scan returns there), and what that
    // screen's serial field shows when it loads again: the serial the user confirmed, or the
    // field's text from before the scan.
    NullableString scanReturnScreen;
    NullableString scannedSerial;
    // The playback speed of every video player, in percent (video/video_settings.h).
    int videoSpeedPercent = 100;
    // The screen that opened the settings screen: its back step returns there.
    NullableString settingsReturnScreen;

    bool operator==(const AppStateFields&) const = default;
};

class StaticVariables {
public:
    // Deployment settings, set once at start from the settings file; read-only afterwards.
    static void Configure(std::string urlBaseSetting, std::string apiKeySetting);

    static inline AppStateFields fields;

    // The fields by their own names, as the screens read and write them.
    static inline NullableString& storagePath = fields.storagePath;
    static inline NullableString& targetPath = fields.targetPath;
    static inline NullableString& currentLanguage = fields.currentLanguage;
    static inline NullableString& staticStrings = fields.staticStrings;
    static inline std::optional<std::vector<LanguageOption>>& languages = fields.languages;
    static inline NullableString& currentPath = fields.currentPath;
    static inline NullableString& currentMode = fields.currentMode;
    static inline NullableString& currentMachineName = fields.currentMachineName;
    static inline NullableString& nextPage = fields.nextPage;
    static inline std::stack<std::string>& pageHistory = fields.pageHistory;
    static inline std::stack<std::string>& visnavHistory = fields.visnavHistory;
    static inline NullableString& targetVisNavPage = fields.targetVisNavPage;
    static inline int& guideDepth = fields.guideDepth;
    static inline float& guideScrollPosition = fields.guideScrollPosition;
    static inline bool& showEula = fields.showEula;
    static inline bool& scopeGuideFound = fields.scopeGuideFound;
    static inline NullableString& currentSerial = fields.currentSerial;
    static inline ElementHandle& notificationBox = fields.notificationBox;
    static inline bool& downloading = fields.downloading;
    static inline bool& foundProblem = fields.foundProblem;
    static inline int& openAtRow = fields.openAtRow;
    static inline float& openAtOffset = fields.openAtOffset;
    static inline std::vector<PagePlace>& pagePlaces = fields.pagePlaces;
    static inline int& pageSection = fields.pageSection;
    static inline NullableString& pageSearch = fields.pageSearch;
    static inline NullableString& pageSearchPage = fields.pageSearchPage;
    static inline NullableString& guideToCheck = fields.guideToCheck;
    static inline NullableString& scanReturnScreen = fields.scanReturnScreen;
    static inline NullableString& scannedSerial = fields.scannedSerial;
    static inline int& videoSpeedPercent = fields.videoSpeedPercent;
    static inline NullableString& settingsReturnScreen = fields.settingsReturnScreen;

    // The settings, as properties (no setters: they never change at run time).
    static const std::string& UrlBase() { return urlBase_; }
    static const std::string& ApiKey() { return apiKey_; }

    // Shows the message in the notification box of the current screen (the guide flow).
    static void ShowToastMessage(const std::string& message);
    // Shows the message as a platform toast of long duration (the cabin flow, dialogs).
    static void ShowAndroidToastMessage(const std::string& message);

    // The size rule for a picture that is to fill more of the screen height: below the screen
    // height, the height grows by 2.048 (at most to the screen height), keeping the aspect.
    static std::pair<float, float> ResizeRectTransform(float width, float height);
    static std::pair<float, float> ResizeRectTransform(float width, float height,
                                                       float screenHeight);

    // Puts every field back to its initial value (tests run many app lives in one process).
    static void ResetForTests() { fields = {}; }

private:
    static inline std::string urlBase_;
    static inline std::string apiKey_;
};

}  // namespace vireon
