#include "tools/srt_check.h"

#include <regex>
#include <vector>

namespace vireon {

namespace {

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(current);
            current.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            current += c;
        }
    }
    lines.push_back(current);
    return lines;
}

bool IsBlank(const std::string& line) {
    return line.find_first_not_of(" \t") == std::string::npos;
}

double Seconds(const std::smatch& match, int first) {
    double hours = std::stod(match[first].str());
    double minutes = std::stod(match[first + 1].str());
    double seconds = std::stod(match[first + 2].str());
    std::string fraction = match[first + 3].str();
    return hours * 3600 + minutes * 60 + seconds + std::stod("0." + fraction);
}

}  // namespace

int SrtCheck::Check(std::string_view text, const std::string& file, CheckReport& report) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    static const std::regex kIndex(R"(^\s*\d+\s*$)");
    static const std::regex kTime(
        R"(^\s*(\d{1,2}):([0-5]\d):([0-5]\d)[,.](\d{1,3})\s*-->\s*(\d{1,2}):([0-5]\d):([0-5]\d)[,.](\d{1,3})\s*$)");
    std::vector<std::string> lines = SplitLines(text);
    int cues = 0;
    std::size_t i = 0;
    auto lineField = [](std::size_t index) { return "line " + std::to_string(index + 1); };
    while (i < lines.size()) {
        if (IsBlank(lines[i])) {
            ++i;
            continue;
        }
        if (!std::regex_match(lines[i], kIndex)) {
            report.Problem(file, lineField(i), "expected a cue number, found \"" + lines[i] + "\"");
            // Skip to the next blank line, where the next cue may start.
            while (i < lines.size() && !IsBlank(lines[i])) {
                ++i;
            }
            continue;
        }
        std::size_t indexLine = i++;
        std::smatch time;
        if (i >= lines.size() || !std::regex_match(lines[i], time, kTime)) {
            report.Problem(file, lineField(i < lines.size() ? i : indexLine),
                           "expected a time line HH:MM:SS,mmm --> HH:MM:SS,mmm");
            while (i < lines.size() && !IsBlank(lines[i])) {
                ++i;
            }
            continue;
        }
        if (Seconds(time, 5) < Seconds(time, 1)) {
            report.Problem(file, lineField(i), "the cue ends before it starts");
        }
        std::size_t timeLine = i++;
        int textLines = 0;
        while (i < lines.size() && !lines[i].empty()) {
            ++textLines;
            ++i;
        }
        if (textLines == 0) {
            report.Problem(file, lineField(timeLine), "the cue has no text");
            continue;
        }
        if (textLines > 1) {
            report.Warning(file, lineField(timeLine + 1),
                           "the cue has " + std::to_string(textLines) +
                               " text lines; the player joins them without a blank");
        }
        ++cues;
    }
    if (cues == 0) {
        report.Problem(file, "", "no subtitle cue in the file");
    }
    return cues;
}

}  // namespace vireon
