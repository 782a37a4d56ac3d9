// Splitting a request target into decoded path segments, and refusing segments that must not
// reach the file system.
//
// Guide-server arguments are path segments, and several of them become file or directory
// names (an asset's name, a serial, a package name). The target is therefore split at "/" as
// it arrived, before any decoding, and each segment is percent-decoded on its own: "%2F" inside
// a segment stays inside it, and is then refused like every other way of leaving a directory.
//
// Stateless; safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/result.h"

namespace vireon {

class RequestPath {
public:
    // The decoded segments of the target's path (the query, if any, is dropped):
    // "/api/getLangs//KEY" gives "api", "getLangs", "", "KEY". Empty segments are kept, since
    // an empty argument is meaningful ("compareSerialScope/A//KEY"). Fails on a target that
    // does not start with "/" or holds a malformed escape.
    static Result<std::vector<std::string>> Split(std::string_view target);

    // Decodes "%XX" escapes; "+" stays "+", as it does in a path.
    static Result<std::string> PercentDecode(std::string_view text);

    // Why a decoded segment is refused, or empty when it is acceptable: "." and "..", a "/",
    // a backslash, a NUL or another control character.
    static std::string WhyUnsafe(std::string_view segment);

    // The target as it may be written to a log: for a request below "/api/" other than
    // "downloadFile/", the last segment (the key's place) is shown as "***"; anywhere else
    // the key is cut out wherever it appears; control characters are escaped.
    static std::string ForLog(std::string_view target, std::string_view apiKey);
};

}  // namespace vireon
