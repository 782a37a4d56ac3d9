/*
 * Looks up the current opener at each call; a missing opener and a failed open both end in the
 * log, not with the caller.
 */
#include "platform/device/url_opener.h"

#include "platform/runtime/log.h"

namespace vireon {

void OpenUrlOutsideApp(const std::string& url) {
    UrlOpener* opener = UrlOpener::Current();
    if (!opener) {
        Log::Error("Cannot open " + url + ": no way to open addresses on this device");
        return;
    }
    if (auto status = opener->Open(url); !status)
        Log::Error("Cannot open " + url + ": " + status.error());
}

}  // namespace vireon
