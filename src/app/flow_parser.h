// Reads flow files: the text files that drive the app through a journey, one step a line.
//
// A line is split into words the way a shell would: spaces separate words, double quotes group
// a text with spaces into one word, and inside quotes a backslash escapes a double quote or a
// backslash. A `#` where a word would start (outside quotes) begins a comment that runs to the
// end of the line; inside a word, as in "Row#0", it is part of the word. Empty lines and comment
// lines are skipped; every step keeps its line number, so a failure can name it.
//
// The parser knows every step of the flow format, also those whose features a build may not
// have yet (they fail when run, never silently). It checks each step's words before anything
// runs: an unknown step, a missing or extra word, a number that is no number or a key that does
// not exist is an error naming the line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/result.h"

namespace vireon {

enum class FlowStepKind : std::uint8_t {
    Tap = 0,
    TapText = 1,
    Type = 2,
    Key = 3,
    Swipe = 4,
    Pinch = 5,
    Frames = 6,
    Seconds = 7,
    WaitScreen = 8,
    WaitVisible = 9,
    ExpectScreen = 10,
    ExpectVisible = 11,
    ExpectHidden = 12,
    ExpectText = 13,
    ExpectNotification = 14,
    ExpectToast = 15,
    ExpectOpenedUrl = 16,
    ExpectPref = 17,
    ExpectFile = 18,
    ExpectNoFile = 19,
    Net = 20,
    Screenshot = 21,
    Dump = 22,
    CameraImage = 23,
    Click = 24,
    ExpectInView = 25,
    ExpectPartlyInView = 26,
    ExpectOutOfView = 27,
    ExpectVideoTime = 28,
    NetRate = 29,
    WaitHidden = 30,
    Theme = 31,
    ExpectContrast = 32,
    TextSize = 33,
    LocalTime = 34,
    ExpectTextsFit = 35,
};

struct FlowStep {
    FlowStepKind kind = FlowStepKind::Frames;
    int line = 0;
    std::string command;            // the step's name as written ("tap", "expect-text")
    std::vector<std::string> args;  // the words after it, quotes removed
};

class FlowParser {
public:
    // Parses a whole flow; the first bad line is the error ("line 4: unknown step \"tapp\"").
    static Result<std::vector<FlowStep>> Parse(std::string_view text);
    static Result<std::vector<FlowStep>> ParseFile(const std::string& path);
    // Splits one line into words; an unclosed quote or a stray backslash is an error.
    static Result<std::vector<std::string>> SplitWords(std::string_view line);
    // A finite number as a flow writes it ("12", "-3.5"); nothing for anything else.
    static std::optional<double> ParseNumber(std::string_view word);
};

}  // namespace vireon
