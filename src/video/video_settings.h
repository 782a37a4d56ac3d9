// What the user chose for every video player: subtitles on or off, kept in the preferences
// (so across restarts), and the playback speed, kept in the app state for the session. The
// fullscreen overlay and the inline players read both each frame, so a choice made in one shows in
// the other. UI thread only.
#pragma once

#include <array>

namespace vireon {

class VideoSettings {
public:
    // The speeds offered, in percent, slowest first; each has its button ChangeSpeed_<percent>.
    static constexpr std::array<int, 5> kSpeeds = {75, 100, 125, 150, 200};

    // On when nothing was chosen, or without a preferences store.
    static bool SubtitlesOn();
    static void SetSubtitlesOn(bool on);

    static int SpeedPercent();
    static double Speed() { return SpeedPercent() / 100.0; }
    // A percent not in kSpeeds is ignored (and logged).
    static void SetSpeedPercent(int percent);
};

}  // namespace vireon
