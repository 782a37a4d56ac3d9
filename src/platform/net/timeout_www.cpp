#include "platform/net/timeout_www.h"

#include "platform/runtime/clock.h"

namespace vireon {

TimeoutWWW::TimeoutWWW(HttpClient& http, const Clock& clock, const std::string& url, float timeout)
    : timeout(timeout), clock_(clock), pending_(http.SimpleDownload(url)) {}

bool TimeoutWWW::KeepWaiting() {
    if (elapsedTime > timeout) {
        TimedOut = true;
        return false;
    }
    elapsedTime += static_cast<float>(clock_.DeltaTime());
    return !pending_.Done();
}

detail::WaitAwaiter TimeoutWWW::Wait() {
    return Until([this] { return !KeepWaiting(); });
}

}  // namespace vireon
