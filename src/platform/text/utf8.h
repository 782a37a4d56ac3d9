// UTF-8 as the whole program checks it: what a valid sequence is, and text made valid by
// replacing each byte that does not begin one with U+FFFD, as a UTF-8 decoder shows it. Text
// from outside (package files, server answers, typed keys, decrypted strings) may hold any
// bytes; the UI's texts and everything written as JSON are kept valid with these.
//
// Utf8String is the text of a UI element: a std::string that is valid UTF-8 whatever is
// assigned or appended to it. It reads as a std::string (str() gives it as one); what would
// change its bytes one by one (indexing, iterators, insert, erase, replace, resize) is not
// offered.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vireon {

// The length of the valid UTF-8 sequence that begins at text[at]: 1 to 4, or 0 when the byte
// there begins none (a stray continuation byte, an overlong form, a surrogate, a code point
// past U+10FFFF, a sequence cut short).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);
bool IsValidUtf8(std::string_view text);
// The text with every byte that begins no valid sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

class Utf8String : public std::string {
public:
    Utf8String() = default;
    Utf8String(std::string text) : std::string(Valid(std::move(text))) {}
    Utf8String(std::string_view text) : Utf8String(std::string(text)) {}
    Utf8String(const char* text) : Utf8String(std::string(text)) {}
    Utf8String(const Utf8String&) = default;
    Utf8String(Utf8String&&) = default;

    Utf8String& operator=(const Utf8String&) = default;
    Utf8String& operator=(Utf8String&&) = default;
    Utf8String& operator=(std::string text) {
        std::string::operator=(Valid(std::move(text)));
        return *this;
    }
    Utf8String& operator=(std::string_view text) { return *this = std::string(text); }
    Utf8String& operator=(const char* text) { return *this = std::string(text); }
    // Appending valid text to valid text keeps it valid; what is appended is made valid first.
    Utf8String& operator+=(std::string_view text) {
        std::string::append(Valid(std::string(text)));
        return *this;
    }

    const std::string& str() const { return *this; }

private:
    static std::string Valid(std::string text) {
        return IsValidUtf8(text) ? std::move(text) : ValidUtf8(text);
    }
    // Changes of single bytes could break a character in two.
    using std::string::append;
    using std::string::assign;
    using std::string::erase;
    using std::string::insert;
    using std::string::pop_back;
    using std::string::push_back;
    using std::string::replace;
    using std::string::resize;
    using std::string::operator[];
    using std::string::at;
    using std::string::back;
    using std::string::begin;
    using std::string::data;
    using std::string::end;
    using std::string::front;
};

}  // namespace vireon
