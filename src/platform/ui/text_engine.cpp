/*
 * Breaks text into lines and measures the result. WrapWords does the breaking for any width
 * function: it splits at newlines, fills lines greedily at spaces and gives a word too wide for a
 * line to BreakWord. The estimating engine passes it a width based on code points. Measure uses
 * the engine's own virtual WrapLines and LineWidth, so sizes follow that engine's breaks.
 */
#include "platform/ui/text_engine.h"

namespace vireon {

namespace {
EstimatingTextEngine gEstimating;
TextEngine* gCurrent = nullptr;

// Counts UTF-8 code points, so that "ä" counts as one character.
std::size_t CodePoints(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        // Continuation bytes have the form 10xxxxxx and are skipped: "ä" is C3 A4, of which only
        // C3 counts.
        if ((c & 0xC0) != 0x80)
            ++n;
    }
    return n;
}
// The bytes of the UTF-8 sequence that starts with `c`.
std::size_t Utf8Length(unsigned char c) {
    if (c >= 0xF0)
        return 4;
    if (c >= 0xE0)
        return 3;
    if (c >= 0xC0)
        return 2;
    // A stray continuation byte also counts as one byte, so BreakWord moves forward even on
    // malformed text.
    return 1;
}

// Breaks a word wider than the line into pieces that fit, appended to `lines`; returns the last
// piece, which the next words may join. A piece ends after a hyphen or slash of the word where
// one lies in it, else with a hyphen added, so a break always shows.
std::string BreakWord(const std::string& word, float wrapWidth,
                      const std::function<float(const std::string&)>& width,
                      std::vector<std::string>& lines) {
    std::string piece;
    for (std::size_t k = 0; k < word.size();) {
        std::size_t len = Utf8Length(static_cast<unsigned char>(word[k]));
        // A sequence cut short at the word's end is limited to the bytes left.
        len = std::min(len, word.size() - k);
        std::string c = word.substr(k, len);
        k += len;
        bool last = k >= word.size();
        std::string next = piece + c;
        // Room for a hyphen is kept except after the last character, which needs none. An empty
        // piece takes its character even if that is too wide; otherwise the loop could not go on,
        // and back() below needs a character.
        if (piece.empty() || width(last ? next : next + "-") <= wrapWidth) {
            piece = std::move(next);
            continue;
        }
        std::size_t mark = piece.find_last_of("-/");
        // The mark must lie inside the piece. With room for 7 characters, "foo-barbaz" overflows
        // at "foo-bar": "foo-" becomes a line and "bar" carries on, ending as "barbaz".
        if (mark != std::string::npos && mark > 0 && mark + 1 < piece.size()) {
            lines.push_back(piece.substr(0, mark + 1));
            piece = piece.substr(mark + 1) + c;
        } else if (piece.back() == '-' || piece.back() == '/') {
            lines.push_back(piece);
            piece = c;
        } else {
            // With room for 5 characters, "abcdefgh" becomes "abcd-" and "efgh".
            lines.push_back(piece + "-");
            piece = c;
        }
    }
    return piece;
}

}  // namespace

TextEngine& TextEngine::Current() {
    return gCurrent ? *gCurrent : gEstimating;
}
// Only the pointer is kept, so the engine must outlive its use here; null brings back the
// estimate.
void TextEngine::SetCurrent(TextEngine* engine) {
    gCurrent = engine;
}

bool TextEngine::BreaksWords(const std::string& text, const TextStyle& style, float wrapWidth) {
    if (wrapWidth <= 0)
        return false;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = text.find_first_of(" \n", i);
        std::size_t end = j == std::string::npos ? text.size() : j;
        // Neighbouring separators give empty words, which are passed over.
        if (end > i && LineWidth(text.substr(i, end - i), style) > wrapWidth)
            return true;
        i = end + 1;
    }
    return false;
}

Vec2 TextEngine::Measure(const std::string& text, const TextStyle& style, float wrapWidth) {
    // WrapWords returns one empty line for an empty text, which would otherwise measure one line
    // high.
    if (text.empty())
        return {0, 0};
    auto lines = WrapLines(text, style, wrapWidth);
    float w = 0;
    for (auto& line : lines)
        w = std::max(w, LineWidth(line, style));
    return {w, LineHeight(style) * static_cast<float>(lines.size())};
}

std::vector<std::string> WrapWords(const std::string& text, float wrapWidth,
                                   const std::function<float(const std::string&)>& width) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The <= lets a text that ends in a newline yield a last empty line: "a\n" gives "a" and "".
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string paragraph =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Drops the carriage return of a CRLF line end, so that it is neither measured nor drawn.
        if (!paragraph.empty() && paragraph.back() == '\r')
            paragraph.pop_back();
        if (wrapWidth <= 0 || width(paragraph) <= wrapWidth) {
            lines.push_back(paragraph);
        } else {
            // Greedy word wrap at spaces; a single word wider than the line is broken.
            std::string line;
            std::size_t i = 0;
            while (i < paragraph.size()) {
                std::size_t j = paragraph.find(' ', i);
                std::string word =
                    paragraph.substr(i, j == std::string::npos ? std::string::npos : j - i);
                std::string candidate = line.empty() ? word : line + " " + word;
                // With room for 10 characters, "the quick brown" fills "the quick" (9), then
                // starts a new line with "brown".
                if (width(candidate) <= wrapWidth) {
                    line = candidate;
                } else if (!line.empty() && width(word) <= wrapWidth) {
                    lines.push_back(line);
                    line = word;
                } else {
                    // The unfinished line goes out first, since BreakWord appends its pieces
                    // straight to `lines` and the order must hold.
                    if (!line.empty()) {
                        lines.push_back(line);
                        line.clear();
                    }
                    line = BreakWord(word, wrapWidth, width, lines);
                }
                if (j == std::string::npos)
                    break;
                i = j + 1;
            }
            lines.push_back(line);
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> EstimatingTextEngine::WrapLines(const std::string& text,
                                                         const TextStyle& style, float wrapWidth) {
    return WrapWords(text, wrapWidth, [&](const std::string& s) { return LineWidth(s, style); });
}

float EstimatingTextEngine::LineWidth(const std::string& line, const TextStyle& style) {
    // Ten characters at size 36 come to 198; bold makes no difference to the estimate.
    return static_cast<float>(CodePoints(line)) * style.fontSize * 0.55f;
}

}  // namespace vireon
