#include "platform/text/text_helpers.h"

namespace vireon {

namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Reads one code point at text[i] and moves i past it; a byte that does not start a valid
// sequence of at most three bytes (the letters mapped here all need at most two) is returned as
// kInvalid with i moved by one, so it is copied unchanged.
char32_t Decode(std::string_view text, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char first = byte(i);
    if (first < 0x80) {
        ++i;
        return first;
    }
    auto continuation = [&](std::size_t k) { return k < text.size() && (byte(k) & 0xC0) == 0x80; };
    if (first >= 0xC2 && first <= 0xDF && continuation(i + 1)) {
        char32_t cp = (char32_t(first & 0x1F) << 6) | (byte(i + 1) & 0x3F);
        i += 2;
        return cp;
    }
    if (first >= 0xE0 && first <= 0xEF && continuation(i + 1) && continuation(i + 2)) {
        char32_t cp = (char32_t(first & 0x0F) << 12) | (char32_t(byte(i + 1) & 0x3F) << 6) |
                      (byte(i + 2) & 0x3F);
        if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
            i += 3;
            return cp;
        }
    }
    ++i;
    return kInvalid;
}

void Encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Latin Extended-A pairs a capital with the small letter after it, starting at an even code
// point in three runs and at an odd one in two.
bool InPairRun(char32_t cp, bool& capitalIsEven) {
    if ((cp >= 0x0100 && cp <= 0x012F) || (cp >= 0x0132 && cp <= 0x0137) ||
        (cp >= 0x014A && cp <= 0x0177)) {
        capitalIsEven = true;
        return true;
    }
    if ((cp >= 0x0139 && cp <= 0x0148) || (cp >= 0x0179 && cp <= 0x017E)) {
        capitalIsEven = false;
        return true;
    }
    return false;
}

char32_t UpperOf(char32_t cp) {
    if (cp >= 'a' && cp <= 'z')
        return cp - 0x20;
    if (cp >= 0x00E0 && cp <= 0x00FE && cp != 0x00F7)
        return cp - 0x20;
    if (cp == 0x00FF)
        return 0x0178;  // ÿ -> Ÿ
    if (cp == 0x00B5)
        return 0x039C;  // micro sign -> Greek capital mu
    if (cp == 0x0131)
        return 'I';  // dotless ı
    if (cp == 0x017F)
        return 'S';  // long ſ
    bool capitalIsEven = false;
    if (InPairRun(cp, capitalIsEven) && ((cp % 2 == 0) != capitalIsEven))
        return cp - 1;
    return cp;
}

char32_t LowerOf(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z')
        return cp + 0x20;
    if (cp >= 0x00C0 && cp <= 0x00DE && cp != 0x00D7)
        return cp + 0x20;
    if (cp == 0x0178)
        return 0x00FF;  // Ÿ -> ÿ
    if (cp == 0x0130)
        return 'i';  // İ
    if (cp == 0x1E9E)
        return 0x00DF;  // capital ẞ -> ß
    bool capitalIsEven = false;
    if (InPairRun(cp, capitalIsEven) && ((cp % 2 == 0) == capitalIsEven))
        return cp + 1;
    return cp;
}

template <typename Map>
std::string MapText(std::string_view text, Map map) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        char32_t cp = Decode(text, i);
        if (cp == kInvalid) {
            out.append(text.substr(start, i - start));
            continue;
        }
        map(cp, out);
    }
    return out;
}

}  // namespace

std::string ToUpperText(std::string_view text) {
    return MapText(text, [](char32_t cp, std::string& out) {
        if (cp == 0x00DF) {
            out += "SS";  // ß has no single capital in German writing
            return;
        }
        if (cp == 0x0149) {
            out += "\u02BCN";  // ŉ is an apostrophe and n
            return;
        }
        Encode(UpperOf(cp), out);
    });
}

std::string ToLowerText(std::string_view text) {
    return MapText(text, [](char32_t cp, std::string& out) { Encode(LowerOf(cp), out); });
}

std::string_view TrimSpace(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\v\f";
    std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    std::size_t last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

}  // namespace vireon
