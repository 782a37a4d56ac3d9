/*
 * Copies the address up to its first path slash unchanged, then walks the rest byte by byte,
 * keeping or escaping each one. Working on bytes means a multi-byte UTF-8 character becomes
 * several escapes, one for each byte.
 */
#include "platform/net/url_path_escape.h"

#include <cctype>

namespace vireon {

namespace {

bool IsHex(char c) {
    // The cast matters because isxdigit is undefined for negative values other than EOF, which a
    // signed char above 0x7F would give.
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool AllowedInPath(unsigned char c) {
    if (std::isalnum(c))
        return true;
    switch (c) {
        case '-':
        case '.':
        case '_':
        case '~':
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
        case ':':
        case '@':
        case '/':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string EscapeUrlPath(std::string_view url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::size_t scheme = url.find("://");
    std::size_t pathStart = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
    if (pathStart == std::string_view::npos)
        return std::string(url);

    std::string out(url.substr(0, pathStart));
    out.reserve(url.size() + 16);
    bool inQuery = false;
    for (std::size_t i = pathStart; i < url.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (c == '%' && i + 2 < url.size() && IsHex(url[i + 1]) && IsHex(url[i + 2])) {
            // Only the "%" is copied here; its two hex digits pass as ordinary letters or digits
            // in the next rounds.
            out.push_back('%');
            continue;
        }
        if (AllowedInPath(c) || (inQuery && c == '?')) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (c == '?' && !inQuery) {
            inQuery = true;
            out.push_back('?');
            continue;
        }
        // A blank, 0x20, gives "%", "2", "0".
        out.push_back('%');
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0x0F]);
    }
    return out;
}

}  // namespace vireon
