/*
 * Cuts the video id out of a link by its "=" signs and builds the embed address around it.
 */
#include "viewer/video_links.h"

namespace vireon {

std::string EmbedAddress(const std::string& link, const std::string& host,
                         const std::string& language) {
    auto first = link.find('=');
    if (first == std::string::npos)
        return "";
    auto next = link.find('=', first + 1);
    // For "v=abc=1" the signs are at 1 and 5, so 3 characters from 2 give "abc".
    std::string id =
        link.substr(first + 1, next == std::string::npos ? std::string::npos : next - first - 1);
    return "https://" + host + "/embed/" + id + "?hl=" + language +
           "&start=29&cc_lang_pref=" + language + "&cc=1&cc_load_policy=1";
}

}  // namespace vireon
