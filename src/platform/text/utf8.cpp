/*
 * Checks and repairs UTF-8 one sequence at a time. IsValidUtf8 and ValidUtf8 both step by the
 * length Utf8SequenceLength reports, so they agree on what is valid; a length of 0 ends the check
 * in one and adds a replacement in the other.
 */
#include "platform/text/utf8.h"

namespace vireon {

std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
    if (at >= text.size())
        return 0;
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char first = byte(0);
    if (first < 0x80)
        return 1;
    std::size_t length = first >= 0xC2 && first <= 0xDF   ? 2
                         : first >= 0xE0 && first <= 0xEF ? 3
                         : first >= 0xF0 && first <= 0xF4 ? 4
                                                          : 0;
    // Since at is below text.size(), the subtraction cannot wrap. This check also keeps the reads
    // below inside the text.
    if (length == 0 || text.size() - at < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80)
            return 0;
    }
    // The second byte's range rules out overlong forms, surrogates and code points past
    // U+10FFFF.
    const unsigned char second = byte(1);
    // ED A0 80 would be U+D800 and is refused; ED 9F BF, U+D7FF, passes.
    if ((first == 0xE0 && second < 0xA0) || (first == 0xED && second >= 0xA0) ||
        (first == 0xF0 && second < 0x90) || (first == 0xF4 && second >= 0x90))
        return 0;
    return length;
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        // ASCII runs are most of the text.
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        std::size_t length = Utf8SequenceLength(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string ValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = Utf8SequenceLength(text, at);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Moving one byte finds a valid sequence right after a bad byte; a cut-off E2 82 gives
            // two replacements.
            ++at;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out;
}

}  // namespace vireon
