/*
 * Measures and wraps text through whichever engine is installed, with a built-in estimate when
 * there is none. Measure asks the engine for its lines, then takes the widest line and multiplies
 * the line height by their number. WrapWords does the breaking with a width function supplied by
 * the caller, so the estimate and other engines can share the same rules.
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
        if ((c & 0xC0) != 0x80)
            ++n;
    }
    return n;
}
}  // namespace

TextEngine& TextEngine::Current() {
    return gCurrent ? *gCurrent : gEstimating;
}
void TextEngine::SetCurrent(TextEngine* engine) {
    gCurrent = engine;
}

Vec2 TextEngine::Measure(const std::string& text, const TextStyle& style, float wrapWidth) {
    // WrapWords returns one empty line for empty text, which would otherwise give the block a
    // line's height.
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
    // Equality is allowed so that a trailing line break yields a last empty line: "a\n" becomes
    // "a" and "".
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string paragraph =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Text with "\r\n" breaks would otherwise carry the "\r" into the measured line.
        if (!paragraph.empty() && paragraph.back() == '\r')
            paragraph.pop_back();
        if (wrapWidth <= 0 || width(paragraph) <= wrapWidth) {
            lines.push_back(paragraph);
        } else {
            // Greedy word wrap; a single word wider than the line is broken by characters.
            std::string line;
            std::size_t i = 0;
            // Three cases for each word: it joins the line, it starts a new line, or it is too
            // wide and is cut. With room for five equal characters, "ab cdefghi" gives "ab",
            // "cdefg" and "hi".
            while (i < paragraph.size()) {
                std::size_t j = paragraph.find(' ', i);
                std::string word =
                    paragraph.substr(i, j == std::string::npos ? std::string::npos : j - i);
                std::string candidate = line.empty() ? word : line + " " + word;
                if (width(candidate) <= wrapWidth) {
                    line = candidate;
                } else if (!line.empty() && width(word) <= wrapWidth) {
                    lines.push_back(line);
                    line = word;
                } else {
                    if (!line.empty()) {
                        lines.push_back(line);
                        line.clear();
                    }
                    std::string piece;
                    for (std::size_t k = 0; k < word.size();) {
                        std::size_t len = 1;
                        unsigned char c = word[k];
                        // The lead byte tells how many bytes the UTF-8 character has, so a cut
                        // never splits one in well-formed text.
                        if (c >= 0xF0)
                            len = 4;
                        else if (c >= 0xE0)
                            len = 3;
                        else if (c >= 0xC0)
                            len = 2;
                        std::string next = piece + word.substr(k, len);
                        // A piece takes at least one character even when that is wider than the
                        // line; otherwise empty lines would be pushed.
                        if (!piece.empty() && width(next) > wrapWidth) {
                            lines.push_back(piece);
                            piece = word.substr(k, len);
                        } else {
                            piece = next;
                        }
                        k += len;
                    }
                    // The rest of the broken word stays open, so the next word can still join it.
                    line = piece;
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
    // Four characters at size 36 come to 79.2 units.
    return static_cast<float>(CodePoints(line)) * style.fontSize * 0.55f;
}

}  // namespace vireon
