// The addresses of online guide videos on the video-sharing service.
#pragma once

#include <string>

namespace vireon {

// The service's embed address for a video link of a page: the video id is the part of `link`
// after its first "=", up to the next "=" or the end; the address is "https://" + host +
// "/embed/" + id + "?hl=" + language + "&start=29&cc_lang_pref=" + language +
// "&cc=1&cc_load_policy=1" (the video starts at 29 seconds with captions in the app's
// language). "" when the link is empty or holds no "=".
std::string EmbedAddress(const std::string& link, const std::string& host,
                         const std::string& language);

}  // namespace vireon
