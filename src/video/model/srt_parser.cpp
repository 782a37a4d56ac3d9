/*
 * Turns subtitle text into a list of timed cues and finds the cue for a playback time. FromFile
 * reads and decodes the bytes, Load splits them into lines and walks these through three states
 * (index, time line, text), and GetForTime searches the finished list. Malformed lines are
 * skipped, and noted if the caller asked for notes, so one bad block does not cost the whole file.
 * Number parsing is strict throughout: a field must consist entirely of digits, apart from a sign
 * where one is allowed.
 */
#include "video/model/srt_parser.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/runtime/log.h"
#include "platform/text/text_helpers.h"

namespace vireon {

namespace {

// An empty text does not count as digits, so a missing field such as the minutes in "1::5" is
// refused.
bool AllDigits(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// A run of digits as a number no larger than `max`.
std::optional<std::int64_t> Number(std::string_view s, std::int64_t max) {
    // At most ten digits always fit into 64 bits, which is why the from_chars result below needs
    // no check. Leading zeros count towards the ten.
    if (!AllDigits(s) || s.size() > 10)
        return std::nullopt;
    std::int64_t value = 0;
    std::from_chars(s.data(), s.data() + s.size(), value);
    if (value > max)
        return std::nullopt;
    return value;
}

std::string Shortest(double value) {
    char buffer[32];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

}  // namespace

// "\r\n", a lone "\r" and a lone "\n" each end one line. For example "a\r\nb\n" gives "a", "b" and
// "".
std::vector<std::string> SRTParser::SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // The rest after the last line end is added even when empty, so the result has at least one
    // line, and a file ending in a line break yields a final empty line that closes its last cue.
    lines.emplace_back(text.substr(start));
    return lines;
}

std::optional<std::int32_t> SRTParser::ParseIndex(std::string_view text) {
    std::string_view s = TrimSpace(text);
    bool negative = false;
    // The sign is taken off by hand because from_chars does not accept "+". The digit check after
    // it then refuses a second sign, as in "--5".
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (!AllDigits(s))
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    if (negative)
        value = -value;
    // The range is tested after the sign is applied, so -2147483648 passes while 2147483648 is
    // refused.
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<double> SRTParser::ParseTimeSpan(std::string_view text) {
    // The largest number of days a span holds (about 29,000 years).
    constexpr std::int64_t kMaxDays = 10675199;
    std::string_view s = TrimSpace(text);
    bool negative = false;
    if (!s.empty() && s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    // The span is summed in whole ticks and turned into seconds only at the end, which keeps the
    // parts exact while they are added.
    std::int64_t ticks = 0;  // 100 ns
    constexpr std::int64_t kSecond = 10'000'000;
    std::size_t colon = s.find(':');
    // Without a colon the text is a number of days, not seconds: "2" gives 172800.
    if (colon == std::string_view::npos) {
        auto days = Number(s, kMaxDays);
        if (!days)
            return std::nullopt;
        ticks = *days * 86400 * kSecond;
    } else {
        // Days before a point, if the point comes before the first colon.
        std::int64_t days = 0;
        // Only the part before the first colon is searched, since a later point begins the
        // fraction. "1.02:00" is one day and two hours, 93600 s.
        std::size_t dot = s.substr(0, colon).find('.');
        std::string_view hoursText = s.substr(0, colon);
        if (dot != std::string_view::npos) {
            auto d = Number(s.substr(0, dot), kMaxDays);
            if (!d)
                return std::nullopt;
            days = *d;
            hoursText = s.substr(dot + 1, colon - dot - 1);
        }
        auto hours = Number(hoursText, 23);
        std::string_view rest = s.substr(colon + 1);
        std::size_t colon2 = rest.find(':');
        // With a single colon the two parts are hours and minutes: "01:30" is 5400 s, not 90. In
        // that case colon2 is npos and substr takes the whole rest.
        std::string_view minutesText = rest.substr(0, colon2);
        auto minutes = Number(minutesText, 59);
        if (!hours || !minutes)
            return std::nullopt;
        std::int64_t seconds = 0;
        std::int64_t fraction = 0;
        if (colon2 != std::string_view::npos) {
            std::string_view secondsPart = rest.substr(colon2 + 1);
            std::size_t point = secondsPart.find('.');
            // A third colon would land in this part and fail the digit check, so four-part times
            // are refused.
            auto sec = Number(secondsPart.substr(0, point), 59);
            if (!sec)
                return std::nullopt;
            seconds = *sec;
            if (point != std::string_view::npos) {
                std::string_view digits = secondsPart.substr(point + 1);
                // Seven decimals is the finest a tick can hold; a longer fraction is refused, not
                // rounded.
                if (digits.empty() || digits.size() > 7 || !AllDigits(digits))
                    return std::nullopt;
                std::int64_t f = 0;
                std::from_chars(digits.data(), digits.data() + digits.size(), f);
                // Short fractions are filled up to seven places: in "00:01:02.5" the "5" becomes
                // 5,000,000 ticks, and the total of 625,000,000 ticks gives 62.5 s.
                for (std::size_t k = digits.size(); k < 7; ++k)
                    f *= 10;
                fraction = f;
            }
        }
        ticks = (((days * 24 + *hours) * 60 + *minutes) * 60 + seconds) * kSecond + fraction;
    }
    double value = static_cast<double>(ticks) / kSecond;
    return negative ? -value : value;
}

// A failed read gives a warning and a parser without cues, whose GetForTime finds nothing. A null
// or empty path counts as "no subtitles" in FromFile, so it causes no warning.
SRTParser SRTParser::FromFileOrNone(const std::optional<std::string>& textAssetResourcePath) {
    auto parser = FromFile(textAssetResourcePath);
    if (!parser) {
        Log::Warn("Subtitles not read: " + parser.error());
        return SRTParser();
    }
    return std::move(*parser);
}

Result<SRTParser> SRTParser::FromFile(const std::optional<std::string>& textAssetResourcePath) {
    SRTParser parser;
    if (!textAssetResourcePath || textAssetResourcePath->empty()) {
        parser.Load(std::nullopt);
        return parser;
    }
    std::error_code ec;
    // Asked before opening because on some platforms a stream can open a directory and fail only
    // when it is read.
    if (!std::filesystem::is_regular_file(*textAssetResourcePath, ec))
        return Result<SRTParser>::Error("cannot read " + *textAssetResourcePath);
    // Binary mode hands the bytes over unchanged; DecodeText sees the real encoding and SplitLines
    // deals with the line ends.
    std::ifstream in(*textAssetResourcePath, std::ios::binary);
    if (!in)
        return Result<SRTParser>::Error("cannot read " + *textAssetResourcePath);
    std::ostringstream bytes;
    // An empty file sets a fail bit on `bytes` only, which is not tested, so it loads as empty
    // text and gives no cues.
    bytes << in.rdbuf();
    if (in.bad())
        return Result<SRTParser>::Error("cannot read " + *textAssetResourcePath);
    parser.Load(DecodeText(bytes.str(), &parser.encoding_));
    return parser;
}

SRTParser SRTParser::FromResource(const std::string& name, const std::optional<std::string>& text) {
    Log::Debug("SRT PARSER LOAD " + name);
    SRTParser parser;
    parser.Load(text);
    return parser;
}

void SRTParser::Load(const std::optional<std::string>& textAsset, std::vector<SrtNote>* notes) {
    // Clearing ends the life of the cues, so pointers from an earlier GetForTime must not be used
    // after a new Load.
    _subtitles.clear();
    if (!textAsset) {
        Log::Debug("Text asset null");
        return;
    }
    std::vector<std::string> lines = SplitLines(*textAsset);
    for (const auto& line : lines)
        Log::Debug("Line: " + line);

    eReadState state = eReadState::Index;
    std::int32_t index = 0;
    double from = 0.0;
    double to = 0.0;
    std::string text;
    bool hasText = false;
    int timeLine = 0;
    // Notes carry the line number counted from 1 and the line as it stood in the text, before
    // commas are replaced.
    auto note = [&](SrtNote::Kind kind, std::size_t i) {
        if (notes)
            notes->push_back({kind, static_cast<int>(i) + 1, lines[i]});
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        switch (state) {
            case eReadState::Index:
                // Blank lines before an index are passed over silently; other lines that are no
                // number are noted as stray, and the search for an index goes on.
                if (auto read = ParseIndex(line)) {
                    index = *read;
                    state = eReadState::Time;
                } else if (!TrimSpace(line).empty()) {
                    note(SrtNote::Kind::StrayLine, i);
                }
                break;
            case eReadState::Time: {
                // ParseTimeSpan knows only the point as decimal sign, so "00:00:01,500" must
                // become "00:00:01.500". The pieces below are views into this copy, which has to
                // live until they are parsed.
                std::string commas = line;
                for (char& c : commas) {
                    if (c == ',')
                        c = '.';
                }
                std::vector<std::string_view> pieces;
                std::string_view rest = commas;
                for (;;) {
                    std::size_t arrow = rest.find("-->");
                    std::string_view piece = rest.substr(0, arrow);
                    // Empty pieces are dropped and exactly two must remain. Anything written after
                    // the end time becomes part of the second piece and makes the line fail.
                    if (!piece.empty())
                        pieces.push_back(piece);
                    if (arrow == std::string_view::npos)
                        break;
                    rest.remove_prefix(arrow + 3);
                }
                std::optional<double> start, end;
                if (pieces.size() == 2) {
                    start = ParseTimeSpan(pieces[0]);
                    end = ParseTimeSpan(pieces[1]);
                }
                if (start && end) {
                    from = *start;
                    to = *end;
                    state = eReadState::Text;
                    timeLine = static_cast<int>(i);
                } else {
                    // The state stays at Time, so the following lines are tried as time lines
                    // until one fits, and the index already read is kept for it.
                    note(SrtNote::Kind::BadTimeLine, i);
                }
                break;
            }
            case eReadState::Text: {
                bool last = i + 1 == lines.size();
                // Only a completely empty line ends a cue; a line of blanks is kept as text.
                // Several text lines are joined with "\n".
                if (!line.empty()) {
                    if (hasText)
                        text += '\n';
                    text += line;
                    hasText = true;
                }
                // The last line closes the cue too, so a file without a final blank line keeps its
                // last subtitle. An empty line right after the time line gives a cue with empty
                // text.
                if (line.empty() || last) {
                    _subtitles.emplace_back(index, from, to, text);
                    Log::Debug("Added sub:" + std::to_string(index) + " " + Shortest(from) + " " +
                               Shortest(to) + " " + text);
                    // The note points at the cue's time line, not at the line that closed it.
                    note(SrtNote::Kind::Cue, static_cast<std::size_t>(timeLine));
                    text.clear();
                    hasText = false;
                    state = eReadState::Index;
                }
                break;
            }
        }
    }
}

const SubtitleBlock* SRTParser::GetForTime(float time) const {
    // Runs once per shown frame: no log line here.
    double t = time;
    // Both ends are inclusive and the first match in file order wins: with cues 1 to 4 s and 4 to
    // 6 s, a time of 4.0 gives the first. The returned pointer belongs to this parser.
    for (const auto& cue : _subtitles) {
        if (cue.From <= t && cue.To >= t)
            return &cue;
    }
    return nullptr;
}

}  // namespace vireon
