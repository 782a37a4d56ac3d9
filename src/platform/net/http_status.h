// Standard reason phrases, for status lines that carry none (HTTP/2 has no reason phrase, and
// some servers leave it out).
#pragma once

#include <string>

namespace vireon {

// "Not Found" for 404 and so on; "Unknown Status" for a code outside the common set.
std::string StandardReasonPhrase(long status);

}  // namespace vireon
