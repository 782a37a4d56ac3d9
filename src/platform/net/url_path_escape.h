// Percent-escaping of the characters a URL path may not carry, applied to every address just
// before it is sent. Arguments go into guide-server paths as they are, so a date arrives here
// with a blank in it ("2019-05-07 13:04:59") and leaves as "2019-05-07%2013:04:59".
#pragma once

#include <string>
#include <string_view>

namespace vireon {

// Escapes, in the path and query of url, every byte outside the characters a path allows
// (letters, digits, "-._~!$&'()*+,;=:@/") as "%XX". A "%" that already starts an escape
// ("%20") stays, so escaping twice changes nothing; a lone "%" becomes "%25". "?" starts the
// query as usual; "#" is escaped, since a fragment is never sent and a "#" inside an argument
// must not cut the address short. The scheme and host are left untouched.
std::string EscapeUrlPath(std::string_view url);

}  // namespace vireon
