// How the app looks to the user: the theme chosen (light, dark, or automatic by the time of
// day), the text size, and the evening window in which the automatic theme is dark. The choices
// are kept in the preferences; the window comes from the settings file (dark_from, dark_to).
//
// Whether dark is wanted follows from the choice and, for the automatic theme, the local time
// of day that Update() is given once per frame; a change of it is reported to the callback the
// app registers, which switches the colours. The text size is applied to every text at once
// (Text::SetTextScale), so open screens re-measure in their next layout.
//
// One instance per app life, reached through Current(). UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vireon {

class Preferences;

enum class ThemeChoice { Light, Dark, Auto };

class DisplaySettings {
public:
    static constexpr int kTextSizes[] = {100, 125, 150, 200};
    // The default evening window, in minutes since midnight: 20:00 to 06:00.
    static constexpr int kDefaultDarkFrom = 20 * 60;
    static constexpr int kDefaultDarkTo = 6 * 60;

    // The choices stored in `prefs` (a damaged value: the default, with a log line).
    explicit DisplaySettings(Preferences& prefs);
    ~DisplaySettings();
    DisplaySettings(const DisplaySettings&) = delete;
    DisplaySettings& operator=(const DisplaySettings&) = delete;

    // The instance of the running app; null when none is open.
    static DisplaySettings* Current() { return current_; }

    ThemeChoice theme() const { return theme_; }
    void SetTheme(ThemeChoice theme);
    int textSizePercent() const { return textSize_; }
    // One of kTextSizes; any other value is refused with a log line.
    void SetTextSize(int percent);

    // The evening window from the settings file's texts ("HH:MM"; an empty text is the default;
    // a bad one the default with a log line).
    void SetDarkWindow(std::string_view from, std::string_view to);
    int darkFrom() const { return darkFrom_; }
    int darkTo() const { return darkTo_; }

    // Whether dark is wanted, as of the last Update() (or a choice made since).
    bool darkWanted() const { return darkWanted_; }
    // Gives the local time of day (seconds since midnight); reports a change of darkWanted.
    void Update(double localSecondsOfDay);
    // Called with the new value whenever darkWanted changes, and once at once with the present
    // value so that the app starts in the right theme.
    void OnDarkWantedChanged(std::function<void(bool dark)> callback);

    // The window contains its start and not its end; a window that ends before it starts runs
    // over midnight; an empty one (start equals end) never contains anything.
    static bool InDarkWindow(double localSecondsOfDay, int fromMinutes, int toMinutes);

    static std::string_view ThemeName(ThemeChoice theme);
    static std::optional<ThemeChoice> ThemeFromName(std::string_view name);

private:
    void Evaluate();
    Preferences& prefs_;
    ThemeChoice theme_ = ThemeChoice::Light;
    int textSize_ = 100;
    int darkFrom_ = kDefaultDarkFrom;
    int darkTo_ = kDefaultDarkTo;
    double localTime_ = 12 * 3600.0;
    bool darkWanted_ = false;
    std::function<void(bool)> callback_;
    static inline DisplaySettings* current_ = nullptr;
};

}  // namespace vireon
