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

}  // namespace vireon
