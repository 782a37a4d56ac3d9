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

namespace vireon {

class Element;

// One language that the guide server offers.
struct LanguageOption {
    std::string langShort;
    std::string langLong;
};

using NullableString = std::optional<std::string>;

class StaticVariables {
public:
    // Deployment settings, set once at start from the settings file; read-only afterwards.
    static void Configure(std::string urlBaseSetting, std::string apiKeySetting);

    static inline NullableString storagePath;
    static inline NullableString targetPath;
    static inline NullableString currentLanguage;
    static inline NullableString staticStrings;
    static inline std::optional<std::vector<LanguageOption>> languages;
    static inline NullableString currentPath;
    static inline NullableString currentMode;
    static inline NullableString currentMachineName;
    static inline NullableString nextPage;
    static inline std::stack<std::string> pageHistory;
    static inline std::stack<std::string> visnavHistory;
    static inline NullableString targetVisNavPage;
    static inline int guideDepth = 0;
    static inline float guideScrollPosition = 0;
    static inline bool showEula = false;
    static inline bool scopeGuideFound = false;
    static inline NullableString currentSerial;
    static inline Element* notificationBox = nullptr;
    static inline bool downloading = false;
    static inline bool foundProblem = false;

    // The settings, as properties (no setters: they never change at run time).
    static const std::string& UrlBase() { return urlBase_; }
    static const std::string& ApiKey() { return apiKey_; }

    // Properties of the same names as the fields, for code that reads better with them.
    static NullableString& StoragePath() { return storagePath; }
    static NullableString& TargetPath() { return targetPath; }
    static NullableString& CurrentLanguage() { return currentLanguage; }
    static NullableString& StaticStrings() { return staticStrings; }
    static std::optional<std::vector<LanguageOption>>& Languages() { return languages; }
    static NullableString& CurrentPath() { return currentPath; }
    static NullableString& CurrentMode() { return currentMode; }
    static NullableString& CurrentMachineName() { return currentMachineName; }
    static NullableString& NextPage() { return nextPage; }
    static std::stack<std::string>& PageHistory() { return pageHistory; }
    static std::stack<std::string>& VisNavHistory() { return visnavHistory; }
    static NullableString& TargetVisNavPage() { return targetVisNavPage; }
    static int& GuideDepth() { return guideDepth; }
    static float& GuideScrollPosition() { return guideScrollPosition; }
    static bool& ShowEula() { return showEula; }
    static bool& ScopeGuideFound() { return scopeGuideFound; }
    static NullableString& CurrentSerial() { return currentSerial; }
    static Element*& NotificationBox() { return notificationBox; }
    static bool& Downloading() { return downloading; }
    static bool& FoundProblem() { return foundProblem; }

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
    static void ResetForTests();

private:
    static inline std::string urlBase_;
    static inline std::string apiKey_;
};

}  // namespace vireon
