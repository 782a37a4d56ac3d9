/*
 * Converts times of day to and from text and advances the two frame clocks. Both BeginFrame
 * versions give the first frame a duration of zero and then add each frame's duration to now_, so
 * Now() is the sum of frame durations.
 */
#include "platform/runtime/clock.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace vireon {

std::optional<int> ParseTimeOfDay(std::string_view text) {
    if (text.size() != 5 || text[2] != ':')
        return std::nullopt;
    auto number = [&](std::size_t at) -> std::optional<int> {
        const char* begin = text.data() + at;
        // Checked by hand because from_chars would accept "-5" and would read "7x" as 7.
        if (begin[0] < '0' || begin[0] > '9' || begin[1] < '0' || begin[1] > '9')
            return std::nullopt;
        int value = 0;
        std::from_chars(begin, begin + 2, value);
        return value;
    };
    auto hours = number(0);
    auto minutes = number(3);
    if (!hours || !minutes || *hours > 23 || *minutes > 59)
        return std::nullopt;
    // "07:45" gives 7 * 60 + 45 = 465.
    return *hours * 60 + *minutes;
}

std::string TimeOfDayText(int minutes) {
    char text[8];
    // Hours wrap at a day: 1470 minutes become "00:30".
    std::snprintf(text, sizeof text, "%02d:%02d", (minutes / 60) % 24, minutes % 60);
    return text;
}

RealClock::RealClock() : start_(std::chrono::steady_clock::now()), last_(start_) {}

double RealClock::BeginFrame() {
    auto now = std::chrono::steady_clock::now();
    double elapsed = std::chrono::duration<double>(now - last_).count();
    // Moves to the measured time even when the duration is capped, so after a 3 second stall 0.25
    // is added and the rest is dropped, not carried into later frames.
    last_ = now;
    delta_ = frameCount_ == 0 ? 0.0 : std::min(elapsed, 0.25);
    now_ += delta_;
    ++frameCount_;
    return delta_;
}

double RealClock::LocalTimeOfDay() const {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local))
        return 12 * 3600.0;
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
}

double VirtualClock::LocalTimeOfDay() const {
    // Set to 86390 and read 20 seconds later, the sum 86410 wraps to 10. fmod keeps the sign of
    // its input, so a negative result is shifted up by a day.
    double t = std::fmod(localAtSet_ + (now_ - nowAtSet_), 86400.0);
    return t < 0 ? t + 86400.0 : t;
}

void VirtualClock::SetLocalTimeOfDay(double secondsSinceMidnight) {
    localAtSet_ = secondsSinceMidnight;
    nowAtSet_ = now_;
}

double VirtualClock::BeginFrame() {
    delta_ = frameCount_ == 0 ? 0.0 : step_;
    now_ += delta_;
    ++frameCount_;
    return delta_;
}

}  // namespace vireon
