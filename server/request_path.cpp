/*
 * Turns a raw request target into decoded path segments, names what makes a segment unfit as a
 * file name, and renders a target for the log with keys masked. Split cuts at the slashes as
 * received and decodes each piece afterwards, so an escaped slash ends up inside a segment, where
 * WhyUnsafe finds it. Split does not call WhyUnsafe itself, so its caller has to check the decoded
 * segments. The functions share no state.
 */
#include "server/request_path.h"

#include <algorithm>

namespace vireon {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string_view PathPart(std::string_view target) {
    std::size_t query = target.find_first_of("?#");
    return query == std::string_view::npos ? target : target.substr(0, query);
}

}  // namespace

// Decodes in one pass: "%252e" becomes "%2e", not ".". A plus sign stays a plus sign, and "%00"
// puts a NUL into the result.
Result<std::string> RequestPath::PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must exist: "%4" fails since 0 + 2 >= 2, while "%41" with size 3 passes.
        if (i + 2 >= text.size()) {
            return Result<std::string>::Error("malformed escape in the path");
        }
        int high = HexValue(text[i + 1]);
        int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return Result<std::string>::Error("malformed escape in the path");
        }
        // "%2F" gives 2 * 16 + 15 = 47, the slash.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Empty segments are kept: "/a//b/" gives "a", "", "b", "", and "/" gives one empty segment. One
// malformed escape fails the whole path.
Result<std::vector<std::string>> RequestPath::Split(std::string_view target) {
    std::string_view path = PathPart(target);
    if (path.empty() || path.front() != '/') {
        return Result<std::vector<std::string>>::Error("the path does not start with /");
    }
    path.remove_prefix(1);
    std::vector<std::string> segments;
    while (true) {
        std::size_t slash = path.find('/');
        Result<std::string> segment = PercentDecode(path.substr(0, slash));
        if (!segment) {
            return segment.status();
        }
        segments.push_back(std::move(segment).value());
        if (slash == std::string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
    }
    return segments;
}

// Expects a decoded segment and returns an empty string when it finds no reason. An empty segment
// and bytes from 0x80 up give none.
std::string RequestPath::WhyUnsafe(std::string_view segment) {
    if (segment == "." || segment == "..") {
        return "a dot step";
    }
    for (char c : segment) {
        // Where char is signed, UTF-8 bytes would be negative and pass for control characters
        // without this cast.
        auto byte = static_cast<unsigned char>(c);
        if (c == '/') {
            return "a slash inside a segment";
        }
        if (c == '\\') {
            return "a backslash";
        }
        if (byte == 0) {
            return "a NUL";
        }
        if (byte < 0x20 || byte == 0x7F) {
            return "a control character";
        }
    }
    return "";
}

std::string RequestPath::ForLog(std::string_view target, std::string_view apiKey) {
    std::string text(PathPart(target));
    constexpr std::string_view kApi = "/api/";
    constexpr std::string_view kDownload = "/api/downloadFile/";
    if (text.substr(0, kApi.size()) == kApi && text.substr(0, kDownload.size()) != kDownload) {
        std::size_t lastSlash = text.rfind('/');
        if (lastSlash + 1 < text.size()) {
            text = text.substr(0, lastSlash + 1) + "***";
        }
    }
    // A key in another place (a client that put it in the wrong segment), also when written
    // with percent escapes, takes its whole segment out of the log.
    if (!apiKey.empty()) {
        std::string kept;
        std::size_t start = 0;
        // With <=, a path ending in a slash still gets its final empty segment processed.
        while (start <= text.size()) {
            std::size_t end = std::min(text.find('/', start), text.size());
            std::string_view segment = std::string_view(text).substr(start, end - start);
            Result<std::string> decoded = PercentDecode(segment);
            // Compared raw and decoded; a segment with a malformed escape is compared raw only.
            bool holdsKey = segment.find(apiKey) != std::string_view::npos ||
                            (decoded && decoded->find(apiKey) != std::string::npos);
            kept += holdsKey ? std::string_view("***") : segment;
            if (end == text.size()) {
                break;
            }
            kept += '/';
            start = end + 1;
        }
        text = std::move(kept);
    }
    // Control characters become visible text, a line feed "\x0a", so one request cannot spread
    // over several log lines. This runs last, so the key search sees the bytes as received.
    std::string printable;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            static const char* kHex = "0123456789abcdef";
            printable += "\\x";
            printable += kHex[byte >> 4];
            printable += kHex[byte & 0xF];
        } else {
            printable += c;
        }
    }
    return printable;
}

}  // namespace vireon
