// Folding text for search, so that what a user types with gloves or on a foreign keyboard
// finds what a page says: letters are lower-cased (the program's one case mapping) and stripped
// of their diacritics ("Käyttöohje" and "kayttoohje" both fold to "kayttoohje", "säkerhet" to
// "sakerhet", "Straße" to "strasse", "Æ" to "ae"), for every letter of Latin-1 and Latin
// Extended-A. Anything else (digits, signs, letters of other scripts) stays as it is. The same
// folding is applied to the indexed text and to the typed words, in every language: a user of
// the Finnish interface typing "sakerhet" in a Swedish guide finds "säkerhet" too.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vireon {

std::string FoldForSearch(std::string_view text);

// The folded text, and for each of its bytes the offset in the original of the character it
// came from, so a hit found in the folded text can be marked in the original.
struct FoldedText {
    std::string text;
    std::vector<std::size_t> origin;
};
FoldedText FoldWithOrigins(std::string_view text);

// The folded words of what a user typed, split at blanks and punctuation, in order, each once.
std::vector<std::string> SearchWords(std::string_view typed);

// Where the words (as SearchWords gives them) occur in a text, as the search finds them: a
// word of three letters or more anywhere, also inside a longer word ("kiristin" in
// "ketjunkiristin"), a shorter one at the start of a word. Byte ranges of the original text
// (start, length), in order and merged where they touch or overlap.
std::vector<std::pair<std::size_t, std::size_t>> FindSearchWords(
    std::string_view text, const std::vector<std::string>& words);

}  // namespace vireon
