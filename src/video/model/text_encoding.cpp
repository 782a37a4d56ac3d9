/*
 * Turns the bytes of a text into UTF-8. DecodeText looks for a byte-order mark first and judges
 * the bytes themselves only when there is none, then hands them, without the mark, to the reader
 * that fits. The UTF-16 and Windows-1252 readers go through their input in order and write each
 * code point with AppendUtf8. What they cannot decode becomes U+FFFD instead of stopping the
 * conversion.
 */
#include "video/model/text_encoding.h"

#include <cstdint>

#include "platform/text/utf8.h"

namespace vireon {

namespace {

// Picks one to four bytes by the size of `cp`: U+20AC takes the third branch and gives E2 82 AC.
// Nothing is checked here, so callers replace surrogates beforehand.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

constexpr std::uint32_t kReplacement = 0xFFFD;

std::string FromUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](std::size_t i) -> std::uint32_t {
        auto a = static_cast<unsigned char>(bytes[i]);
        auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        std::uint32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            std::uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A surrogate without its partner is replaced alone; the unit after it is read afresh in
        // the next round.
        AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
    }
    if (i < bytes.size())
        AppendUtf8(out, kReplacement);  // an odd last byte
    return out;
}

// Windows-1252 differs from Latin-1 only in 0x80 to 0x9F.
constexpr std::uint16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

std::string FromWindows1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        // Outside this range the byte is already the code point: 0xE4 is U+00E4, written as C3 A4.
        if (b >= 0x80 && b <= 0x9F)
            AppendUtf8(out, kCp1252High[b - 0x80]);
        else
            AppendUtf8(out, b);
    }
    return out;
}

}  // namespace

std::string DecodeText(std::string_view bytes, TextEncoding* found) {
    auto report = [&](TextEncoding e) {
        if (found)
            *found = e;
    };
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        report(TextEncoding::Utf8Bom);
        // Marked as UTF-8, so read as UTF-8 whatever bytes follow.
        return ValidUtf8(bytes.substr(3));
    }
    if (bytes.starts_with("\xFF\xFE")) {
        report(TextEncoding::Utf16Le);
        return FromUtf16(bytes.substr(2), false);
    }
    if (bytes.starts_with("\xFE\xFF")) {
        report(TextEncoding::Utf16Be);
        return FromUtf16(bytes.substr(2), true);
    }
    // Must follow the mark checks: FF and FE never occur in valid UTF-8, so marked UTF-16 would
    // otherwise be read as Windows-1252.
    if (IsValidUtf8(bytes)) {
        report(TextEncoding::Utf8);
        return std::string(bytes);
    }
    report(TextEncoding::Windows1252);
    return FromWindows1252(bytes);
}

}  // namespace vireon
