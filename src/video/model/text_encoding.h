// Subtitle files come from many editors: UTF-8 with or without a byte-order mark, UTF-16 with
// one, and from older Finnish and Swedish tools Windows-1252. DecodeText turns any of them into
// UTF-8: a byte-order mark selects UTF-8, UTF-16 LE or UTF-16 BE and is dropped (bytes that
// are not UTF-8 after a UTF-8 mark become U+FFFD); text without one is UTF-8 when it is valid
// UTF-8 and Windows-1252 otherwise.
#pragma once

#include <string>
#include <string_view>

namespace vireon {

enum class TextEncoding { Utf8 = 0, Utf8Bom = 1, Utf16Le = 2, Utf16Be = 3, Windows1252 = 4 };

std::string DecodeText(std::string_view bytes, TextEncoding* found = nullptr);

}  // namespace vireon
