#include "scan/serial_candidates.h"

#include <algorithm>
#include <cmath>

#include "platform/text/text_helpers.h"

namespace vireon {

namespace {

// Lower-case ASCII letters, digits and "/" of a word: "No." -> "no", "S/N:" -> "s/n".
std::string Folded(std::string_view word) {
    std::string out;
    for (char c : word) {
        if (c >= 'A' && c <= 'Z')
            out += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/')
            out += c;
    }
    return out;
}

// The edit distance of two short words, stopping early past `limit`.
int Distance(std::string_view a, std::string_view b, int limit) {
    if (std::abs(int(a.size()) - int(b.size())) > limit)
        return limit + 1;
    std::vector<int> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = int(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (std::size_t j = 1; j <= b.size(); ++j) {
            int above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

bool IsOneWordLabel(const std::string& f) {
    if (f == "sn" || f == "s/n" || f == "serialno" || f == "serialnumber")
        return true;
    // "S/N" whose stroke was read as a letter or a digit.
    if (f.size() == 3 && f[0] == 's' && f[2] == 'n' && (f[1] == 'i' || f[1] == 'l' || f[1] == '1'))
        return true;
    // The long labels survive a letter misread.
    return Distance(f, "sarjanumero", 1) <= 1 || Distance(f, "serienummer", 1) <= 1;
}

bool IsSeparator(const std::string& f) {
    return f.empty() || f == "/";
}

// A word with the punctuation a plate puts round a value taken off: "H8A1001." -> "H8A1001".
std::string_view Bare(std::string_view word) {
    while (!word.empty() && (word.front() == ':' || word.front() == '.' || word.front() == '-'))
        word.remove_prefix(1);
    while (!word.empty() && (word.back() == ':' || word.back() == '.' || word.back() == ','))
        word.remove_suffix(1);
    return word;
}

// The index after a label that starts at `i` and the separators and other-language labels
// that follow it ("Serial No. / Sarjanumero").
std::size_t AfterLabel(const std::vector<std::string>& words, std::size_t i) {
    std::size_t j = i + SerialLabelLength(words, i);
    while (j < words.size()) {
        if (IsSeparator(Folded(words[j]))) {
            ++j;
        } else if (int n = SerialLabelLength(words, j); n > 0) {
            j += n;
        } else if (Folded(words[j]).front() == '/' &&
                   SerialLabelLength({words[j].substr(1)}, 0) > 0) {
            ++j;
        } else {
            break;
        }
    }
    return j;
}

// A line's words left to right, with the pieces of one word that the reader split (a gap
// narrower than a third of a letter) joined again.
struct Line {
    std::vector<SeenWord> words;
    std::vector<std::string> texts;
    float start = 0, end = 0, across = 0, letterHeight = 0;
};

bool IsPlainPiece(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// The lines of one look at the picture (0: the first).
std::vector<Line> LinesOf(const FrameReading& reading, int look) {
    std::vector<Line> lines(std::max(0, reading.lines));
    for (const SeenWord& w : reading.words) {
        if (w.line >= 0 && w.line < reading.lines && w.look == look)
            lines[w.line].words.push_back(w);
    }
    for (Line& line : lines) {
        if (line.words.empty())
            continue;
        std::sort(line.words.begin(), line.words.end(),
                  [](const SeenWord& a, const SeenWord& b) { return a.start < b.start; });
        std::vector<SeenWord> joined;
        for (SeenWord& w : line.words) {
            if (!joined.empty()) {
                SeenWord& last = joined.back();
                if (w.start - last.end < w.letterHeight / 3 && IsPlainPiece(last.text) &&
                    IsPlainPiece(w.text)) {
                    last.text += w.text;
                    last.end = w.end;
                    last.weakestLetter = std::min(last.weakestLetter, w.weakestLetter);
                    last.confidence = std::min(last.confidence, w.confidence);
                    continue;
                }
            }
            joined.push_back(std::move(w));
        }
        line.words = std::move(joined);
        line.start = line.words.front().start;
        line.end = line.words.back().end;
        line.across = line.words.front().across;
        line.letterHeight = line.words.front().letterHeight;
        for (const SeenWord& w : line.words)
            line.texts.push_back(w.text);
    }
    return lines;
}

// Whether the other looks at the word's line bear it out: at least one read the same serial,
// and none read a different serial where it lies (a slip of the reader shows as a
// disagreement between the scales).
bool BorneOut(const SeenWord& word, const std::vector<std::vector<Line>>& otherLooks) {
    std::string_view serial = Bare(word.text);
    bool alike = false;
    for (const auto& lines : otherLooks) {
        if (word.line < 0 || word.line >= static_cast<int>(lines.size()))
            continue;
        for (const SeenWord& other : lines[word.line].words) {
            std::string_view read = Bare(other.text);
            bool overlaps = other.start < word.end && other.end > word.start;
            if (read == serial)
                alike = true;
            else if (overlaps && IsSerialShape(read))
                return false;
        }
    }
    return alike;
}

SerialCandidate TextCandidate(const SeenWord& word, bool labelled,
                              const std::vector<std::vector<Line>>& otherLooks) {
    SerialCandidate c;
    c.serial = std::string(Bare(word.text));
    c.source = SerialSource::Text;
    c.besideLabel = labelled;
    c.confidence = word.weakestLetter;
    c.strong = labelled && word.weakestLetter >= kStrongLetterConfidence &&
               !HasLookalikeLetters(c.serial) && BorneOut(word, otherLooks);
    return c;
}

// The word that is the value of the label at `i` of `line`: after the label on its own line,
// at the start of the line that continues it in the next column, or at the start of the line
// under it. Null when none is a serial.
const SeenWord* LabelValue(const Line& line, std::size_t i, const std::vector<Line>& lines) {
    std::size_t after = AfterLabel(line.texts, i);
    if (after < line.words.size() && IsSerialShape(Bare(line.words[after].text)))
        return &line.words[after];
    float h = line.letterHeight;
    float labelStart = line.words[i].start;
    float labelEnd = line.words[std::min(after, line.words.size()) - 1].end;
    // Lines to the right on the label's row, nearest first, then lines under it, nearest first;
    // the rest of a label that the line finder cut off is passed over.
    std::vector<std::pair<float, const Line*>> right, below;
    for (const Line& other : lines) {
        if (&other == &line || other.words.empty())
            continue;
        float hm = std::max(h, other.letterHeight);
        float dy = other.across - line.across;
        if (std::abs(dy) < 0.6f * hm && other.start > labelEnd - 0.2f * hm &&
            other.start - labelEnd < 14 * hm) {
            right.push_back({other.start, &other});
        } else if (dy > 0.6f * hm && dy < 3.5f * hm && other.start > labelStart - 2.5f * hm &&
                   other.start < labelEnd + 1.0f * hm) {
            below.push_back({dy, &other});
        }
    }
    std::sort(right.begin(), right.end());
    std::sort(below.begin(), below.end());
    for (const auto* group : {&right, &below}) {
        for (const auto& [distance, other] : *group) {
            if (IsSerialShape(Bare(other->words.front().text)))
                return &other->words.front();
        }
    }
    return nullptr;
}

// The serial a code holds: its whole content, or the value after a label inside it, or its one
// serial-shaped word.
std::string SerialInCode(const std::string& content) {
    std::string text = ToUpperText(TrimSpace(content));
    if (IsSerialShape(text))
        return text;
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == ':' || c == ';' || c == ',' || c == '\t' || c == '\n' || c == '\r') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(word);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (SerialLabelLength(words, i) > 0) {
            std::size_t j = AfterLabel(words, i);
            if (j < words.size() && IsSerialShape(Bare(words[j])))
                return std::string(Bare(words[j]));
        }
    }
    std::string only;
    for (const auto& w : words) {
        if (IsSerialShape(Bare(w))) {
            if (!only.empty())
                return "";
            only = std::string(Bare(w));
        }
    }
    return only;
}

}  // namespace

const char* SerialSourceName(SerialSource source) {
    switch (source) {
        case SerialSource::Qr:
            return "qr";
        case SerialSource::DataMatrix:
            return "datamatrix";
        case SerialSource::Code128:
            return "code128";
        case SerialSource::Text:
            return "text";
    }
    return "text";
}

bool IsCodeSource(SerialSource source) {
    return source != SerialSource::Text;
}

std::string SerialInWord(std::string_view word) {
    std::string_view bare = Bare(word);
    return IsSerialShape(bare) ? std::string(bare) : std::string();
}

bool HasLookalikeLetters(std::string_view serial) {
    return serial.find_first_of("OIQ") != std::string_view::npos;
}

FrameReaderOptions SerialReaderOptions(int threads) {
    FrameReaderOptions options;
    options.threads = threads;
    // A line worth a second look holds a serial, also one the reader split into pieces.
    options.secondLook = [](const std::vector<std::string>& words) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (!SerialInWord(words[i]).empty())
                return true;
            std::string joined;
            for (std::size_t j = i; j < words.size() && IsPlainPiece(words[j]); ++j) {
                joined += words[j];
                if (IsSerialShape(joined))
                    return true;
            }
        }
        return false;
    };
    return options;
}

bool IsSerialShape(std::string_view text) {
    if (text.size() < 5 || text.size() > 20)
        return false;
    bool letter = false, digit = false;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z')
            letter = true;
        else if (c >= '0' && c <= '9')
            digit = true;
        else
            return false;
    }
    return letter && digit;
}

int SerialLabelLength(const std::vector<std::string>& words, std::size_t index) {
    if (index >= words.size())
        return 0;
    std::string f = Folded(words[index]);
    if (IsOneWordLabel(f))
        return 1;
    if (Distance(f, "serial", 1) <= 1 && index + 1 < words.size()) {
        std::string next = Folded(words[index + 1]);
        if (next == "no" || next == "nr" || next == "number")
            return 2;
    }
    return 0;
}

std::vector<SerialCandidate> FindSerialCandidates(const FrameReading& reading) {
    std::vector<SerialCandidate> found;
    for (const CodeReading& code : reading.codes) {
        std::string serial = SerialInCode(code.text);
        if (serial.empty())
            continue;
        SerialCandidate c;
        c.serial = serial;
        c.source = code.kind == CodeKind::Qr           ? SerialSource::Qr
                   : code.kind == CodeKind::DataMatrix ? SerialSource::DataMatrix
                                                       : SerialSource::Code128;
        c.confidence = 100;
        c.strong = true;
        found.push_back(c);
    }

    std::vector<Line> lines = LinesOf(reading, 0);
    std::vector<std::vector<Line>> otherLooks;
    int looks = 0;
    for (const SeenWord& w : reading.words)
        looks = std::max(looks, w.look);
    for (int look = 1; look <= looks; ++look)
        otherLooks.push_back(LinesOf(reading, look));
    std::vector<SerialCandidate> labelled, loose;
    std::vector<const SeenWord*> taken;
    for (const Line& line : lines) {
        for (std::size_t i = 0; i < line.texts.size(); ++i) {
            if (SerialLabelLength(line.texts, i) == 0)
                continue;
            if (const SeenWord* value = LabelValue(line, i, lines)) {
                labelled.push_back(TextCandidate(*value, true, otherLooks));
                taken.push_back(value);
            }
        }
    }
    for (const Line& line : lines) {
        for (const SeenWord& w : line.words) {
            if (std::find(taken.begin(), taken.end(), &w) == taken.end() &&
                IsSerialShape(Bare(w.text)))
                loose.push_back(TextCandidate(w, false, otherLooks));
        }
    }
    // Strong first within each group, then by the reader's certainty.
    auto better = [](const SerialCandidate& a, const SerialCandidate& b) {
        if (a.strong != b.strong)
            return a.strong;
        return a.confidence > b.confidence;
    };
    std::stable_sort(labelled.begin(), labelled.end(), better);
    std::stable_sort(loose.begin(), loose.end(), better);
    found.insert(found.end(), labelled.begin(), labelled.end());
    found.insert(found.end(), loose.begin(), loose.end());

    std::vector<SerialCandidate> unique;
    for (auto& c : found) {
        bool seen = std::any_of(unique.begin(), unique.end(),
                                [&](const SerialCandidate& u) { return u.serial == c.serial; });
        if (!seen)
            unique.push_back(std::move(c));
    }
    return unique;
}

}  // namespace vireon
