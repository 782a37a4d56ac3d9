/*
 * Turns the text of a Range header into one inclusive byte range within a body of known size.
 * Parse keeps two results: whole, returned as soon as the text is not a single well-formed range,
 * and range, filled in step by step and clipped to the size.
 */
#include "server/byte_range.h"

#include <charconv>

#include "platform/text/text_helpers.h"

namespace vireon {

namespace {

// A whole decimal number without sign; false for empty text or anything else.
bool ReadNumber(std::string_view text, std::uint64_t& value) {
    if (text.empty()) {
        return false;
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Refuses leftovers such as the "x" in "12x", and numbers too big for 64 bits.
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

ByteRange ByteRange::Parse(std::string_view header, std::uint64_t size) {
    ByteRange whole;
    header = TrimSpace(header);
    constexpr std::string_view kUnit = "bytes=";
    if (header.substr(0, kUnit.size()) != kUnit) {
        return whole;
    }
    std::string_view rangeText = TrimSpace(header.substr(kUnit.size()));
    if (rangeText.find(',') != std::string_view::npos) {
        return whole;
    }
    std::size_t dash = rangeText.find('-');
    if (dash == std::string_view::npos) {
        return whole;
    }
    std::string_view firstText = TrimSpace(rangeText.substr(0, dash));
    std::string_view lastText = TrimSpace(rangeText.substr(dash + 1));

    ByteRange range;
    range.kind = Kind::kPart;
    if (firstText.empty()) {
        // A suffix: the last n bytes.
        std::uint64_t count = 0;
        if (!ReadNumber(lastText, count)) {
            return whole;
        }
        if (count == 0 || size == 0) {
            range.kind = Kind::kUnsatisfiable;
            return range;
        }
        // With size 1000, "-200" gives 800 to 999, and "-5000" gives 0 to 999 instead of wrapping
        // below zero.
        range.first = count >= size ? 0 : size - count;
        range.last = size - 1;
        return range;
    }
    if (!ReadNumber(firstText, range.first)) {
        return whole;
    }
    // For an empty body size - 1 would wrap; the 0 is never sent, because the check of first below
    // then answers unsatisfiable.
    if (lastText.empty()) {
        range.last = size == 0 ? 0 : size - 1;
    } else if (!ReadNumber(lastText, range.last)) {
        return whole;
    } else if (range.last < range.first) {
        return whole;
    }
    if (range.first >= size) {
        range.kind = Kind::kUnsatisfiable;
        return range;
    }
    if (range.last >= size) {
        range.last = size - 1;
    }
    return range;
}

}  // namespace vireon
