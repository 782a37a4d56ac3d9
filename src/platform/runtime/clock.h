// The frame clock. The backend owns it: a real clock in a window, a virtual clock with a fixed
// step in headless mode, so that every timing rule can be tested exactly and quickly.
//
// A clock also says whether it is deterministic. A virtual clock's frames last their step
// however long their work took, so a run repeats exactly on any machine, provided that whatever
// a frame shows of work done elsewhere (a video frame, a server's answer) is waited for rather
// than taken when it happens to be ready. Code that would otherwise follow wall time (the video
// player, a sound device, the flow runner's pacing) asks the clock, never the backend.
// Called on the UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vireon {

// A time of day written "HH:MM" (00:00 to 23:59, two digits each) as minutes since midnight.
std::optional<int> ParseTimeOfDay(std::string_view text);
// Minutes since midnight as "HH:MM".
std::string TimeOfDayText(int minutes);

class Clock {
public:
    virtual ~Clock() = default;
    // Advances the clock to the start of the next frame and returns the frame's duration.
    virtual double BeginFrame() = 0;
    // True when frame times are fixed steps rather than measured.
    virtual bool deterministic() const = 0;
    // Seconds since the clock was made, as of the start of the current frame.
    double Now() const { return now_; }
    // Duration of the last frame in seconds.
    double DeltaTime() const { return delta_; }
    std::uint64_t FrameCount() const { return frameCount_; }
    // The local time of day in seconds since midnight (0 to 86400).
    virtual double LocalTimeOfDay() const = 0;

protected:
    double now_ = 0.0;
    double delta_ = 0.0;
    std::uint64_t frameCount_ = 0;
};

// Wall-clock time, for the window. A frame that took very long (a debugger stop, a suspended
// laptop) counts as at most a quarter of a second, so timers do not all fire at once.
class RealClock final : public Clock {
public:
    RealClock();
    double BeginFrame() override;
    bool deterministic() const override { return false; }
    // The device's local time, read now.
    double LocalTimeOfDay() const override;

private:
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

// A clock that advances by a fixed step per frame, independent of how long the frame took.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(double step = 1.0 / 60.0) : step_(step) {}
    double BeginFrame() override;
    bool deterministic() const override { return true; }
    double Step() const { return step_; }
    // The time of day set last (noon when never set), advanced by the clock's own time since
    // it was set: a run that depends on the hour repeats exactly.
    double LocalTimeOfDay() const override;
    void SetLocalTimeOfDay(double secondsSinceMidnight);

private:
    double step_;
    double localAtSet_ = 12 * 3600.0;
    double nowAtSet_ = 0.0;
};

}  // namespace vireon
