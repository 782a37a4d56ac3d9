/*
 * Turns the text of a flow into a list of checked steps. ParseFile reads the whole file and hands
 * it to Parse, which cuts it into lines, has SplitWords break each line into words, looks the
 * first word up in the table of Shapes and checks the others with CheckArg. The first problem ends
 * the parse with an error naming the line, so a caller gets either all the steps or none.
 * Arguments are checked here but stay text in the step.
 */
#include "app/flow_parser.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

namespace vireon {

namespace {

// What a step's words must look like after its name.
enum class ArgType : std::uint8_t {
    Word = 0,       // a name, a text, a path
    Number = 1,     // any finite number
    Duration = 2,   // a number of zero or more
    Count = 3,      // a whole number of zero or more
    KeyName = 4,    // back, jump, 1, 2
    OnOff = 5,      // on, off
    ThemeName = 6,  // light, dark
};

// The size of args is the largest number of words a step takes and required the smallest, so
// required must not exceed it. Parse matches words to args by position, which is why optional ones
// can only stand at the end.
struct StepShape {
    std::string_view command;
    FlowStepKind kind;
    std::size_t required;
    std::vector<ArgType> args;  // required ones first, then the optional ones
    std::string_view usage;
};

// Built once, at the first call, and never changed afterwards, so Parse can keep a pointer to an
// entry. A new step needs its row here, with a command no other row has.
const std::vector<StepShape>& Shapes() {
    using A = ArgType;
    using K = FlowStepKind;
    static const std::vector<StepShape> kShapes = {
        {"tap", K::Tap, 1, {A::Word}, "tap NAME"},
        {"tap-text", K::TapText, 1, {A::Word}, "tap-text \"TEXT\""},
        {"click", K::Click, 1, {A::Word}, "click NAME"},
        {"type", K::Type, 2, {A::Word, A::Word}, "type NAME \"TEXT\""},
        {"key", K::Key, 1, {A::KeyName}, "key back|jump|1|2|tab|backtab|enter"},
        {"swipe",
         K::Swipe,
         4,
         {A::Number, A::Number, A::Number, A::Number, A::Duration},
         "swipe X1 Y1 X2 Y2 [SECONDS]"},
        {"pinch",
         K::Pinch,
         4,
         {A::Number, A::Number, A::Duration, A::Duration},
         "pinch X Y FROM TO"},
        {"frames", K::Frames, 1, {A::Count}, "frames N"},
        {"seconds", K::Seconds, 1, {A::Duration}, "seconds S"},
        {"wait-screen", K::WaitScreen, 1, {A::Word, A::Duration}, "wait-screen NAME [SECONDS]"},
        {"wait-visible", K::WaitVisible, 1, {A::Word, A::Duration}, "wait-visible NAME [SECONDS]"},
        {"wait-hidden", K::WaitHidden, 1, {A::Word, A::Duration}, "wait-hidden NAME [SECONDS]"},
        {"expect-screen", K::ExpectScreen, 1, {A::Word}, "expect-screen NAME"},
        {"expect-visible", K::ExpectVisible, 1, {A::Word}, "expect-visible NAME"},
        {"expect-hidden", K::ExpectHidden, 1, {A::Word}, "expect-hidden NAME"},
        {"expect-in-view", K::ExpectInView, 1, {A::Word}, "expect-in-view NAME"},
        {"expect-text", K::ExpectText, 2, {A::Word, A::Word}, "expect-text NAME \"TEXT\""},
        {"expect-notification",
         K::ExpectNotification,
         1,
         {A::Word},
         "expect-notification \"TEXT\""},
        {"expect-toast", K::ExpectToast, 1, {A::Word}, "expect-toast \"TEXT\""},
        {"expect-opened-url", K::ExpectOpenedUrl, 1, {A::Word}, "expect-opened-url \"URL\""},
        {"expect-pref", K::ExpectPref, 2, {A::Word, A::Word}, "expect-pref KEY \"VALUE\""},
        {"expect-file", K::ExpectFile, 1, {A::Word}, "expect-file PATH"},
        {"expect-no-file", K::ExpectNoFile, 1, {A::Word}, "expect-no-file PATH"},
        {"net", K::Net, 1, {A::OnOff}, "net off|on"},
        {"net-rate", K::NetRate, 1, {A::Count}, "net-rate BYTES_PER_SECOND"},
        {"theme", K::Theme, 1, {A::ThemeName}, "theme light|dark"},
        {"expect-contrast", K::ExpectContrast, 0, {}, "expect-contrast"},
        {"screenshot", K::Screenshot, 1, {A::Word}, "screenshot FILE.png"},
        {"dump", K::Dump, 1, {A::Word}, "dump FILE.json"},
        {"camera-image", K::CameraImage, 1, {A::Word}, "camera-image FILE"},
        {"expect-partly-in-view",
         K::ExpectPartlyInView,
         1,
         {A::Word},
         "expect-partly-in-view NAME"},
        {"expect-out-of-view", K::ExpectOutOfView, 1, {A::Word}, "expect-out-of-view NAME"},
        {"expect-video-time",
         K::ExpectVideoTime,
         2,
         {A::Word, A::Duration},
         "expect-video-time NAME SECONDS"},
        {"text-size", K::TextSize, 1, {A::Count}, "text-size 100|125|150|200"},
        {"local-time", K::LocalTime, 1, {A::Word}, "local-time HH:MM"},
        {"expect-texts-fit", K::ExpectTextsFit, 0, {}, "expect-texts-fit"},
    };
    return kShapes;
}

// Why a word does not fit its place, or nothing when it does.
std::optional<std::string> CheckArg(ArgType type, const std::string& word) {
    switch (type) {
        case ArgType::Word:
            return std::nullopt;
        case ArgType::Number:
            if (!FlowParser::ParseNumber(word))
                return "\"" + word + "\" is not a number";
            return std::nullopt;
        case ArgType::Duration: {
            auto n = FlowParser::ParseNumber(word);
            if (!n || *n < 0)
                return "\"" + word + "\" is not a number of zero or more";
            return std::nullopt;
        }
        case ArgType::Count: {
            auto n = FlowParser::ParseNumber(word);
            // 10000000 is the largest count that passes. The test is on the value, not the
            // spelling: "1e3" and "5.0" are accepted, "2.5" is not.
            if (!n || *n < 0 || *n != std::floor(*n) || *n > 1e7)
                return "\"" + word + "\" is not a whole number of zero or more";
            return std::nullopt;
        }
        case ArgType::KeyName:
            if (word != "back" && word != "jump" && word != "1" && word != "2" && word != "tab" &&
                word != "backtab" && word != "enter")
                return "unknown key \"" + word + "\"";
            return std::nullopt;
        case ArgType::OnOff:
            if (word != "on" && word != "off")
                return "\"" + word + "\" is neither on nor off";
            return std::nullopt;
        case ArgType::ThemeName:
            if (word != "light" && word != "dark")
                return "\"" + word + "\" is neither light nor dark";
            return std::nullopt;
    }
    // Each listed type returns inside the switch; only a value outside the enum would get here.
    return std::nullopt;
}

}  // namespace

std::optional<double> FlowParser::ParseNumber(std::string_view word) {
    double value = 0;
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, value);
    // The number must fill the whole word: "12px" stops before the end and is refused. from_chars
    // also reads "inf" and "nan", hence the test for a finite value, and it takes neither a
    // leading "+" nor a space. It ignores the locale, so the decimal sign is a point everywhere.
    if (word.empty() || ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Goes through the line once with two flags: quoted is set between quotes, inWord as soon as a
// word has begun, even an empty one. The line type "Name" "" # note gives three words, the last of
// them empty.
Result<std::vector<std::string>> FlowParser::SplitWords(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '"') {
                // Closing the quote does not end the word, since inWord stays set: "Row 1"x is the
                // single word Row 1x.
                quoted = false;
            } else if (c == '\\' && i + 1 < line.size() &&
                       (line[i + 1] == '"' || line[i + 1] == '\\')) {
                word += line[++i];
            } else {
                // As in a shell, other backslashes inside quotes stay as written.
                word += c;
            }
            continue;
        }
        // As in a shell, "#" starts a comment only where a word would start, so the names of
        // template copies ("Row#0") need no quotes.
        if (c == '#' && !inWord)
            break;
        // Counting "\r" as a blank lets files with CRLF line ends parse like the others.
        if (c == ' ' || c == '\t' || c == '\r') {
            if (inWord)
                words.push_back(std::move(word));
            // push_back may have moved the word's content out, which leaves the string
            // unspecified; clearing it gives the next word an empty start.
            word.clear();
            inWord = false;
            continue;
        }
        // A quote opens a word even when nothing follows, so "" is an empty text.
        inWord = true;
        if (c == '"') {
            quoted = true;
        } else {
            word += c;
        }
    }
    // Parse passes one line at a time, so a quoted text cannot run on into the next line.
    if (quoted)
        return Result<std::vector<std::string>>::Error("unclosed quote");
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

Result<std::vector<FlowStep>> FlowParser::Parse(std::string_view text) {
    using R = Result<std::vector<FlowStep>>;
    std::vector<FlowStep> steps;
    int lineNumber = 0;
    std::size_t start = 0;
    // The "<=" lets an empty text, or what follows a final newline, pass as one last empty line,
    // which yields no step. The loop ends because start then becomes text.size() + 1.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Advanced before the line is looked at, so that the continue for an empty line cannot
        // repeat it.
        start = end + 1;
        ++lineNumber;
        std::string where = "line " + std::to_string(lineNumber) + ": ";

        auto words = SplitWords(line);
        if (!words)
            return R::Error(where + words.error());
        // Blank lines and lines with only a comment give no step but have been counted, so the
        // numbers in errors match the file.
        if (words->empty())
            continue;
        const std::string& command = words->front();
        const StepShape* shape = nullptr;
        for (const auto& s : Shapes()) {
            if (s.command == command)
                shape = &s;
        }
        if (!shape)
            return R::Error(where + "unknown step \"" + command + "\"");

        FlowStep step;
        step.kind = shape->kind;
        step.line = lineNumber;
        step.command = command;
        step.args.assign(words->begin() + 1, words->end());
        // Must come before the loop below, which uses a word's position as an index into the
        // shape's args. For swipe, with 4 required and 5 in all, 3 or 6 words are refused with the
        // usage text.
        if (step.args.size() < shape->required || step.args.size() > shape->args.size())
            return R::Error(where + "expected " + std::string(shape->usage));
        for (std::size_t i = 0; i < step.args.size(); ++i) {
            if (auto problem = CheckArg(shape->args[i], step.args[i]))
                return R::Error(where + command + ": " + *problem);
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

Result<std::vector<FlowStep>> FlowParser::ParseFile(const std::string& path) {
    // Binary mode hands over the bytes as they are; SplitWords deals with any "\r".
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Result<std::vector<FlowStep>>::Error("cannot read the flow file " + path);
    std::ostringstream text;
    text << in.rdbuf();
    // The errors of Parse carry the line but not the path, so naming the file is left to the
    // caller.
    return Parse(text.str());
}

}  // namespace vireon
