// The author's view of subtitle files: the check reports, from the app's own reader, where the
// app would show something else than meant; "vireon-guide srt" prints the cues it reads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/srt_check.h"

namespace vireon {
namespace {

// Runs the check on the text under the made-up name "a.srt", which is why each expected line
// carries that name. The findings come back formatted and in report order, so severity, line
// number and wording are all compared.
std::vector<std::string> Findings(const std::string& text) {
    CheckReport report;
    SrtCheck::Check(text, "a.srt", report);
    std::vector<std::string> lines;
    for (const auto& f : report.findings())
        lines.push_back(CheckReport::Format(f));
    return lines;
}

TEST(SrtCheckTest, ReportsWhatTheAppWouldShowDifferently) {
    // The findings are compared as a whole list, so an extra line fails a case just as a missing
    // one does.
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> findings;
    };
    const Case cases[] = {
        {"clean, cues touching",
         "1\n00:00:01,000 --> 00:00:02,000\nA\nB\n\n2\n00:00:02,000 --> "
         "00:00:03,000\nC\n",
         {}},
        {"malformed time line",
         "1\n00:00:01 -> 00:00:02\nx\n\n2\n00:00:03,000 --> 00:00:04,000\ny\n",
         {"a.srt: line 2: expected a time line HH:MM:SS,mmm --> HH:MM:SS,mmm, found \"00:00:01 -> "
          "00:00:02\"; the app takes the next good time line for it",
          "a.srt: line 3: expected a time line HH:MM:SS,mmm --> HH:MM:SS,mmm, found \"x\"; the "
          "app takes the next good time line for it",
          "a.srt: line 4: expected a time line HH:MM:SS,mmm --> HH:MM:SS,mmm, found \"\"; the app "
          "takes the next good time line for it",
          "a.srt: line 5: expected a time line HH:MM:SS,mmm --> HH:MM:SS,mmm, found \"2\"; the "
          "app takes the next good time line for it"}},
        {"out of order",
         "1\n00:00:05,000 --> 00:00:06,000\nx\n\n2\n00:00:01,000 --> 00:00:02,000\ny\n",
         {"a.srt: line 6: cues out of order: this one starts before the cue above it"}},
        {"overlap",
         "1\n00:00:01,000 --> 00:00:03,000\nx\n\n2\n00:00:02,000 --> 00:00:04,000\ny\n",
         {"warning: a.srt: line 6: the cue overlaps the one above it, which the app shows "
          "instead"}},
        {"ends before it starts",
         "1\n00:00:05,000 --> 00:00:04,000\nx\n",
         {"a.srt: line 2: the cue ends before it starts; the app never shows it"}},
        {"stray text",
         "note\n1\n00:00:01,000 --> 00:00:02,000\nx\n",
         {"a.srt: line 1: expected a cue number, found \"note\"; the app skips it"}},
        {"windows-1252",
         "1\n00:00:01,000 --> 00:00:02,000\nS\xE4h\xF6\n",
         {"warning: a.srt: not UTF-8: the app reads it as Windows-1252"}},
        {"nothing", "\n\n", {"a.srt: no subtitle cue in the file"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Findings(c.text), c.findings);
    }
}

// The command goes through the shell, so arguments may be quoted. Only standard output is
// collected and the exit status is dropped; if the pipe cannot be opened the result is empty.
std::string RunTool(const std::string& args) {
    std::string out;
    FILE* pipe = ::popen((std::string(VIREON_GUIDE_TOOL) + " " + args).c_str(), "r");
    std::array<char, 512> buffer;
    // A line longer than 511 characters arrives in pieces, which the appending joins again.
    while (pipe && std::fgets(buffer.data(), buffer.size(), pipe))
        out += buffer.data();
    if (pipe)
        ::pclose(pipe);
    return out;
}

TEST(SrtToolTest, PrintsTheCuesAndTheOneShownAtATime) {
    auto path = std::filesystem::temp_directory_path() /
                ("vireon-srt-tool-" + std::to_string(::getpid()) + ".srt");
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // tool runs.
    std::ofstream(path) << "1\n00:00:01,000 --> 00:00:04,000\nHello\nworld\n\n2\n"
                           "00:00:05,000 --> 00:00:06,500\nW\xC3\xA4rld\n";
    std::string file = "'" + path.string() + "'";
    EXPECT_EQ(RunTool("srt " + file),
              "[\n  {\n    \"index\": 1,\n    \"from\": 1.0,\n    \"to\": 4.0,\n    \"text\": "
              "\"Hello\\nworld\"\n  },\n  {\n    \"index\": 2,\n    \"from\": 5.0,\n    \"to\": "
              "6.5,\n    \"text\": \"W\xC3\xA4rld\"\n  }\n]\n");
    // Cue 1 runs from 1.0 to 4.0 and its end still counts, so 4 finds it; 4.5 lies in the gap
    // before 5.0 and gives null.
    EXPECT_EQ(RunTool("srt " + file + " --at 4"),
              "{\n  \"index\": 1,\n  \"from\": 1.0,\n  \"to\": 4.0,\n  \"text\": "
              "\"Hello\\nworld\"\n}\n");
    EXPECT_EQ(RunTool("srt " + file + " --at 4.5"), "null\n");
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace vireon
