// The guide server's answers that the login page asks before it opens or offers a guide, as
// free tasks, so that every screen that shows whether a stored guide is current asks the same
// way: the connectivity probe and the "getGuideSize/" request. UI thread (they run as tasks).
#pragma once

#include <optional>
#include <string>

#include "platform/runtime/task.h"

namespace vireon {

// Whether the guide server can be reached: false without an HTTP client, without a guide
// server set, or when the probe fails.
Task<bool> ProbeGuideServer();

// The server's size of the guide of serial in mode ("offline" or "online"), asked with the date
// of the stored copy's download (preference "lastDate_" + serial): the size text with a decimal
// point, "-1" when the request failed, "-2" when the answer held no size.
Task<std::string> RequestGuideSize(std::string serial, std::string mode);

// Reads a size text with a decimal point; what cannot be read counts as -2 ("unreadable").
double ParseGuideSize(const std::string& text);

// The size answer of "getGuideSize/": both members are strings.
struct SizeResponse {
    std::string size;
    std::string title;
};

// A size answer with its `size`; `title` is only shown, so an answer without one (or with one
// that is no string) is still a size, with an empty title, unless `needTitle`.
std::optional<SizeResponse> ReadSizeResponse(const std::string& body, bool needTitle);

// A size as the server may write it with a decimal comma, with a decimal point instead.
std::string CommaToPoint(std::string text);

}  // namespace vireon
