/*
 * Subtitles are read from and written to the preferences on each call, with no copy held here,
 * while the speed is checked against kSpeeds both when set and when read.
 */
#include "video/video_settings.h"

#include <algorithm>
#include <string>

#include "core/app_services.h"
#include "core/preference_keys.h"
#include "core/static_variables.h"
#include "platform/runtime/log.h"
#include "platform/storage/preferences.h"

namespace vireon {

bool VideoSettings::SubtitlesOn() {
    if (!AppServices::HasPrefs())
        return true;
    // Anything but 0 (a damaged value too) shows them.
    return AppServices::Prefs().GetInt(video_keys::kSubtitles, 1) != 0;
}

void VideoSettings::SetSubtitlesOn(bool on) {
    // Without a store the choice is dropped and SubtitlesOn still answers true.
    if (AppServices::HasPrefs())
        AppServices::Prefs().SetInt(video_keys::kSubtitles, on ? 1 : 0);
}

void VideoSettings::SetSpeedPercent(int percent) {
    if (std::find(kSpeeds.begin(), kSpeeds.end(), percent) == kSpeeds.end()) {
        Log::Warn("Video speed not offered: " + std::to_string(percent));
        return;
    }
    StaticVariables::videoSpeedPercent = percent;
}

int VideoSettings::SpeedPercent() {
    // Other code can assign this static directly, so a stray 110 reads as 100 and Speed() gives
    // 1.0.
    int percent = StaticVariables::videoSpeedPercent;
    return std::find(kSpeeds.begin(), kSpeeds.end(), percent) == kSpeeds.end() ? 100 : percent;
}

}  // namespace vireon
