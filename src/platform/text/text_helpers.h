// Small text helpers that the whole program shares, so that each job is done one way: the case
// mapping of UTF-8 text and the trimming of white space.
//
// The case mapping covers ASCII, Latin-1 and Latin Extended-A (Finnish, Swedish, German and the
// other languages written with those letters): "käyttöohje" becomes "KÄYTTÖOHJE", "Straße"
// becomes "STRASSE" (German capitals have no single ß), "ÿ" and "Ÿ" pair across the two blocks,
// dotless ı and long ſ become I and S, and İ becomes a plain i. Letters outside those blocks,
// signs, digits and bytes that are not valid UTF-8 stay as they are. The same functions serve
// protocol text (header names, file extensions, host names), where they act as plain ASCII case
// mapping.
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace vireon {

std::string ToUpperText(std::string_view text);
std::string ToLowerText(std::string_view text);

// The text without the ASCII white space (space, tab, line feed, carriage return, vertical tab,
// form feed) at its two ends.
std::string_view TrimSpace(std::string_view text);

}  // namespace vireon
