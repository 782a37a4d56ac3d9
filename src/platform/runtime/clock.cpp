#include "platform/runtime/clock.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace vireon {

RealClock::RealClock() : start_(std::chrono::steady_clock::now()), last_(start_) {}

double RealClock::BeginFrame() {
    auto now = std::chrono::steady_clock::now();
    double elapsed = std::chrono::duration<double>(now - last_).count();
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
