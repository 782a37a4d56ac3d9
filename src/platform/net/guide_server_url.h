// Building guide-server addresses. Every request is a GET whose arguments are path segments
// and whose last segment is the API key, so the key is part of every address: log addresses
// only through UrlForLog.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace vireon {

// base + endpoint + the arguments joined by "/" + "/" + apiKey. The endpoint ends in "/"; with
// no arguments the key follows the endpoint directly ("getLangs//" + key). "downloadFile/" is
// the one endpoint that takes no key. Arguments are inserted as they are; characters a path
// does not allow are escaped by the HTTP client when it sends; "?" and "#" are escaped here,
// since these addresses have no query.
std::string UrlFor(std::string_view base, std::string_view endpoint,
                   const std::vector<std::string>& args, std::string_view apiKey);

// True when an argument reaches the guide server as it is: inserted by UrlFor, escaped by the
// HTTP client and percent-decoded by the server, it gives back the same text. A "%" with two
// hex digits after it is taken for an escape on the way and arrives as another character
// ("H8A%31001" as "H8A1001"); such a text must not name a guide, or one guide is installed and
// another directory opened.
bool ArrivesUnchanged(std::string_view argument);

// The address with its last path segment (the API key of a guide-server request) removed, for
// log lines: "https://host/api/release/ABC/KEY" gives "https://host/api/release/ABC/".
std::string UrlForLog(std::string_view url);

// A UTC time as the server expects dates: "yyyy-MM-dd HH:mm:ss", 24-hour clock.
std::string UtcDateText(std::chrono::system_clock::time_point time);
// The current UTC time in that format.
std::string UtcDateTextNow();

}  // namespace vireon
