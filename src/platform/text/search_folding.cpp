/*
 * Folds text to lower-case base letters and finds typed words in it, reporting hits as byte ranges
 * of the unfolded text. Folding records, for each folded byte, where its source character begins;
 * the two arrays stay the same length, and the search relies on that to map hits back. Typed words
 * and searched text go through the same folding, so they can be compared byte by byte. A caller
 * passes the typed text to SearchWords first and its result to FindSearchWords.
 */
#include "platform/text/search_folding.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "platform/text/text_helpers.h"

namespace vireon {

namespace {

// The base letters of U+00C0..U+017F, lower case, and several letters where one stands for two;
// null where the character is no letter to fold (the multiplication and division signs), which
// then stays as it is.
const char* const kBase[] = {
    // U+00C0
    "a",
    "a",
    "a",
    "a",
    "a",
    "a",
    "ae",
    "c",
    "e",
    "e",
    "e",
    "e",
    "i",
    "i",
    "i",
    "i",
    // U+00D0
    "d",
    "n",
    "o",
    "o",
    "o",
    "o",
    "o",
    nullptr,
    "o",
    "u",
    "u",
    "u",
    "u",
    "y",
    "th",
    "ss",
    // U+00E0
    "a",
    "a",
    "a",
    "a",
    "a",
    "a",
    "ae",
    "c",
    "e",
    "e",
    "e",
    "e",
    "i",
    "i",
    "i",
    "i",
    // U+00F0
    "d",
    "n",
    "o",
    "o",
    "o",
    "o",
    "o",
    nullptr,
    "o",
    "u",
    "u",
    "u",
    "u",
    "y",
    "th",
    "y",
    // U+0100
    "a",
    "a",
    "a",
    "a",
    "a",
    "a",
    "c",
    "c",
    "c",
    "c",
    "c",
    "c",
    "c",
    "c",
    "d",
    "d",
    // U+0110
    "d",
    "d",
    "e",
    "e",
    "e",
    "e",
    "e",
    "e",
    "e",
    "e",
    "e",
    "e",
    "g",
    "g",
    "g",
    "g",
    // U+0120
    "g",
    "g",
    "g",
    "g",
    "h",
    "h",
    "h",
    "h",
    "i",
    "i",
    "i",
    "i",
    "i",
    "i",
    "i",
    "i",
    // U+0130
    "i",
    "i",
    "ij",
    "ij",
    "j",
    "j",
    "k",
    "k",
    "k",
    "l",
    "l",
    "l",
    "l",
    "l",
    "l",
    "l",
    // U+0140
    "l",
    "l",
    "l",
    "n",
    "n",
    "n",
    "n",
    "n",
    "n",
    "n",
    "n",
    "n",
    "o",
    "o",
    "o",
    "o",
    // U+0150
    "o",
    "o",
    "oe",
    "oe",
    "r",
    "r",
    "r",
    "r",
    "r",
    "r",
    "s",
    "s",
    "s",
    "s",
    "s",
    "s",
    // U+0160
    "s",
    "s",
    "t",
    "t",
    "t",
    "t",
    "t",
    "t",
    "u",
    "u",
    "u",
    "u",
    "u",
    "u",
    "u",
    "u",
    // U+0170
    "u",
    "u",
    "u",
    "u",
    "w",
    "w",
    "y",
    "y",
    "y",
    "z",
    "z",
    "z",
    "z",
    "z",
    "z",
    "s",
};

// The length of the UTF-8 sequence starting with byte, or 0 when it cannot start one.
std::size_t SequenceLength(unsigned char byte) {
    if (byte < 0x80) {
        return 1;
    }
    if ((byte & 0xE0) == 0xC0) {
        return 2;
    }
    if ((byte & 0xF0) == 0xE0) {
        return 3;
    }
    if ((byte & 0xF8) == 0xF0) {
        return 4;
    }
    // Continuation bytes (0x80 to 0xBF) and 0xF8 to 0xFF end up here.
    return 0;
}

}  // namespace

// Walks the text one character at a time, lower-casing before the lookup in kBase. No character
// folds to more bytes than it had, so the reserved sizes are enough.
FoldedText FoldWithOrigins(std::string_view text) {
    FoldedText out;
    out.text.reserve(text.size());
    out.origin.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        // std::tolower needs a value in the range of unsigned char; a plain char may be negative.
        auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            // Most text is ASCII: the quick way.
            out.text += static_cast<char>(std::tolower(byte));
            out.origin.push_back(at);
            ++at;
            continue;
        }
        std::size_t length = SequenceLength(byte);
        if (length == 0 || at + length > text.size()) {
            // A stray byte stays as it is.
            length = 1;
        }
        std::string_view character = text.substr(at, length);
        // Lower-casing first turns the three-byte ẞ into the two-byte ß, which the table then
        // folds to "ss". İ becomes a one-byte i here and needs no lookup.
        std::string lower = ToLowerText(character);
        const char* base = nullptr;
        if (lower.size() == 2) {
            // For "ä", bytes C3 A4, 0x03 << 6 | 0x24 gives 0xE4, and entry 0x24 of kBase is "a".
            std::uint32_t code = (static_cast<unsigned char>(lower[0]) & 0x1Fu) << 6 |
                                 (static_cast<unsigned char>(lower[1]) & 0x3Fu);
            if (code >= 0xC0 && code <= 0x17F) {
                base = kBase[code - 0xC0];
            }
        }
        // The view points into lower or at a literal in kBase, so lower has to live until the
        // bytes are copied.
        std::string_view folded =
            base != nullptr ? std::string_view(base) : std::string_view(lower);
        for (char c : folded) {
            out.text += c;
            out.origin.push_back(at);
        }
        at += length;
    }
    return out;
}

std::string FoldForSearch(std::string_view text) {
    return FoldWithOrigins(text).text;
}

std::vector<std::string> SearchWords(std::string_view typed) {
    std::string folded = FoldForSearch(typed);
    std::vector<std::string> words;
    std::string word;
    auto finish = [&] {
        // Words keep the order in which they were first typed: "Öl, kol öl" gives "ol" and "kol".
        if (!word.empty() && std::find(words.begin(), words.end(), word) == words.end()) {
            words.push_back(word);
        }
        word.clear();
    };
    for (char c : folded) {
        auto byte = static_cast<unsigned char>(c);
        // Bytes of other scripts (0x80 and above) belong to words; ASCII letters and digits
        // do; everything else separates.
        if (byte >= 0x80 || std::isalnum(byte)) {
            word += c;
        } else {
            finish();
        }
    }
    // The last word may have no separator after it; if there was one, word is empty and nothing is
    // added.
    finish();
    return words;
}

std::vector<std::pair<std::size_t, std::size_t>> FindSearchWords(
    std::string_view text, const std::vector<std::string>& words) {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    if (words.empty() || text.empty()) {
        return found;
    }
    const FoldedText folded = FoldWithOrigins(text);
    auto wordByte = [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte >= 0x80 || std::isalnum(byte);
    };
    for (const std::string& word : words) {
        if (word.empty()) {
            continue;
        }
        // Searching on from at + 1 also finds hits that overlap the last one; the merge below
        // joins them.
        for (std::size_t at = folded.text.find(word); at != std::string::npos;
             at = folded.text.find(word, at + 1)) {
            // In "kol ol" the word "ol" is skipped at 1, after the k, and kept at 4, after the
            // blank.
            if (word.size() < 3 && at > 0 && wordByte(folded.text[at - 1])) {
                continue;
            }
            // A match that ends inside the letters one original letter folds to ("ß" as
            // "ss") takes the whole of that letter.
            std::size_t end = at + word.size();
            // For "stras" in "Straße" the origins are 0 1 2 3 4 4 6, so end moves from 5 to 6 and
            // the range is (0, 6). The word is not empty, so end - 1 is a valid index.
            while (end < folded.origin.size() && folded.origin[end] == folded.origin[end - 1]) {
                ++end;
            }
            const std::size_t from = folded.origin[at];
            // The next character's origin is where the last matched one stops; a hit at the very
            // end has no next character.
            const std::size_t to = end < folded.origin.size() ? folded.origin[end] : text.size();
            found.emplace_back(from, to - from);
        }
    }
    // Sorted by start, a range can only join the last merged one.
    std::sort(found.begin(), found.end());
    std::vector<std::pair<std::size_t, std::size_t>> merged;
    for (const auto& [start, length] : found) {
        if (!merged.empty() && start <= merged.back().first + merged.back().second) {
            // The larger end is kept because a range may lie inside the one before: (0, 6) and (2,
            // 2) stay (0, 6), while (0, 3) and (3, 2) become (0, 5).
            std::size_t end = std::max(merged.back().first + merged.back().second, start + length);
            merged.back().second = end - merged.back().first;
        } else {
            merged.emplace_back(start, length);
        }
    }
    return merged;
}

}  // namespace vireon
