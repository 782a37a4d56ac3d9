/*
 * Keeps the theme and text size in step with the preferences and works out whether dark is wanted.
 * The setters store a choice and apply it at once. Whatever can alter the theme (the choice, the
 * window, the time) ends in Evaluate(), the one place that changes darkWanted_ and reports the
 * change. The text size takes a separate path, straight to the scale shared by all texts, which
 * the destructor puts back to 1.
 */
#include "core/display_settings.h"

#include <algorithm>
#include <iterator>

#include "core/preference_keys.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/log.h"
#include "platform/storage/preferences.h"
#include "platform/ui/graphics.h"

namespace vireon {

namespace {

bool IsTextSize(int percent) {
    return std::find(std::begin(DisplaySettings::kTextSizes), std::end(DisplaySettings::kTextSizes),
                     percent) != std::end(DisplaySettings::kTextSizes);
}

}  // namespace

DisplaySettings::DisplaySettings(Preferences& prefs) : prefs_(prefs) {
    // The key is checked first so that a choice never made gives the default without a warning.
    if (prefs_.HasKey(display_keys::kTheme)) {
        std::string stored = prefs_.GetString(display_keys::kTheme);
        if (auto theme = ThemeFromName(stored)) {
            theme_ = *theme;
        } else {
            Log::Warn("Display: the stored theme \"" + stored + "\" is not known; light is used");
        }
    }
    if (prefs_.HasKey(display_keys::kTextSize)) {
        // The fallback -1 is no allowed size, so a value that yields it ends in the warning below.
        int stored = prefs_.GetInt(display_keys::kTextSize, -1);
        if (IsTextSize(stored)) {
            textSize_ = stored;
        } else {
            auto text = prefs_.GetAsText(display_keys::kTextSize);
            Log::Warn("Display: the stored text size \"" + text.value_or("") +
                      "\" is not one of 100, 125, 150, 200; 100 is used");
        }
    }
    Text::SetTextScale(static_cast<float>(textSize_) / 100.0f);
    // No time has been given yet, so the automatic theme is judged at noon, which the default
    // window leaves light.
    Evaluate();
    current_ = this;
}

DisplaySettings::~DisplaySettings() {
    // A newer instance may have taken current_ over; it must not be cleared then.
    if (current_ == this)
        current_ = nullptr;
    Text::SetTextScale(1.0f);
}

void DisplaySettings::SetTheme(ThemeChoice theme) {
    theme_ = theme;
    prefs_.SetString(display_keys::kTheme, ThemeName(theme));
    Evaluate();
}

void DisplaySettings::SetTextSize(int percent) {
    if (!IsTextSize(percent)) {
        Log::Warn("Display: a text size of " + std::to_string(percent) + " % is refused");
        return;
    }
    textSize_ = percent;
    prefs_.SetInt(display_keys::kTextSize, percent);
    Text::SetTextScale(static_cast<float>(percent) / 100.0f);
}

void DisplaySettings::SetDarkWindow(std::string_view from, std::string_view to) {
    auto parse = [](std::string_view text, int fallback, const char* key) {
        if (text.empty())
            return fallback;
        if (auto minutes = ParseTimeOfDay(text))
            return *minutes;
        Log::Warn(std::string("Settings: ") + key + " must read HH:MM, such as " +
                  TimeOfDayText(fallback) + "; \"" + std::string(text) + "\" is not used, " +
                  TimeOfDayText(fallback) + " is");
        return fallback;
    };
    darkFrom_ = parse(from, kDefaultDarkFrom, "dark_from");
    darkTo_ = parse(to, kDefaultDarkTo, "dark_to");
    Evaluate();
}

void DisplaySettings::Update(double localSecondsOfDay) {
    localTime_ = localSecondsOfDay;
    Evaluate();
}

void DisplaySettings::OnDarkWantedChanged(std::function<void(bool dark)> callback) {
    callback_ = std::move(callback);
    if (callback_)
        callback_(darkWanted_);
}

void DisplaySettings::Evaluate() {
    bool dark = theme_ == ThemeChoice::Dark ||
                (theme_ == ThemeChoice::Auto && InDarkWindow(localTime_, darkFrom_, darkTo_));
    // Update() comes here every frame; without this return the callback would run and a line be
    // logged each time.
    if (dark == darkWanted_)
        return;
    // Set before the callback runs, so that darkWanted() already gives the new value inside it.
    darkWanted_ = dark;
    Log::Info(dark ? "Display: dark theme" : "Display: light theme");
    if (callback_)
        callback_(dark);
}

bool DisplaySettings::InDarkWindow(double localSecondsOfDay, int fromMinutes, int toMinutes) {
    const double from = fromMinutes * 60.0;
    const double to = toMinutes * 60.0;
    if (from < to)
        return localSecondsOfDay >= from && localSecondsOfDay < to;
    // Over midnight either side is enough. For 20:00 to 06:00, from is 72000 and to is 21600:
    // 23:00 (82800) passes the first test, 05:00 (18000) the second, and noon (43200) neither.
    if (from > to)
        return localSecondsOfDay >= from || localSecondsOfDay < to;
    return false;
}

std::string_view DisplaySettings::ThemeName(ThemeChoice theme) {
    switch (theme) {
        case ThemeChoice::Dark:
            return "dark";
        case ThemeChoice::Auto:
            return "auto";
        case ThemeChoice::Light:
            break;
    }
    return "light";
}

// Must accept each text ThemeName() gives, as the constructor reads the stored choice back through
// it. The match is exact: "Dark" is not known.
std::optional<ThemeChoice> DisplaySettings::ThemeFromName(std::string_view name) {
    if (name == "light")
        return ThemeChoice::Light;
    if (name == "dark")
        return ThemeChoice::Dark;
    if (name == "auto")
        return ThemeChoice::Auto;
    return std::nullopt;
}

}  // namespace vireon
