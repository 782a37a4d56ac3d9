#include "platform/net/guide_server_url.h"

#include <ctime>

#include "platform/net/url_path_escape.h"

namespace vireon {

namespace {
constexpr std::string_view kKeylessEndpoint = "downloadFile/";
}  // namespace

std::string UrlFor(std::string_view base, std::string_view endpoint,
                   const std::vector<std::string>& args, std::string_view apiKey) {
    std::string url;
    url.reserve(base.size() + endpoint.size() + apiKey.size() + 64);
    url.append(base).append(endpoint);
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0)
            url.push_back('/');
        // Guide-server addresses carry no query: a "?" (or "#") inside an argument is part of
        // the argument and must not end the path, where it would cut off the key.
        for (char c : args[i]) {
            if (c == '?') {
                url.append("%3F");
            } else if (c == '#') {
                url.append("%23");
            } else {
                url.push_back(c);
            }
        }
    }
    if (endpoint == kKeylessEndpoint)
        return url;
    if (!args.empty())
        url.push_back('/');
    url.append(apiKey);
    return url;
}

bool ArrivesUnchanged(std::string_view argument) {
    // The segment as it goes out: between the endpoint and the key of a request address.
    const std::string sent = EscapeUrlPath(UrlFor("http://h/", "e/", {std::string(argument)}, "k"));
    std::string_view segment(sent);
    segment.remove_prefix(std::string_view("http://h/e/").size());
    segment.remove_suffix(std::string_view("/k").size());
    std::string decoded;
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] != '%') {
            decoded.push_back(segment[i]);
            continue;
        }
        if (i + 2 >= segment.size())
            return false;
        auto hex = [](char c) {
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
        };
        int high = hex(segment[i + 1]);
        int low = hex(segment[i + 2]);
        if (high < 0 || low < 0)
            return false;
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return decoded == argument;
}

std::string UrlForLog(std::string_view url) {
    // Only the path counts: an address that is just "https://host" has no segment to drop.
    std::size_t scheme = url.find("://");
    std::size_t pathStart = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
    if (pathStart == std::string_view::npos)
        return std::string(url);
    std::size_t end = url.find_first_of("?#", pathStart);
    std::string_view path =
        url.substr(pathStart, end == std::string_view::npos ? url.npos : end - pathStart);
    std::size_t lastSlash = path.rfind('/');
    return std::string(url.substr(0, pathStart + lastSlash + 1));
}

std::string UtcDateText(std::chrono::system_clock::time_point time) {
    std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[64];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return std::string(text, length);
}

std::string UtcDateTextNow() {
    return UtcDateText(std::chrono::system_clock::now());
}

}  // namespace vireon
