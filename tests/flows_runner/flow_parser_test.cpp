/*
 * Checks how the text of a flow becomes steps: first the splitting of one line into words, then
 * the parsing of a whole text into steps that carry their kind, arguments and line number. Results
 * come back as a value or an error, so the tests check which one they hold before they read it.
 * Error texts are compared word for word, except for a file that cannot be read, where the path
 * must appear. The tests share no state and can run in any order.
 */
#include "app/flow_parser.h"

#include <gtest/gtest.h>

namespace vireon {
namespace {

// An empty word list still means success: a line that holds nothing but a comment splits into no
// words and is not an error.
struct WordsCase {
    const char* line;
    std::vector<std::string> words;
};

TEST(FlowParserTest, SplitsWordsLikeAShell) {
    // A # opens a comment where a word would begin, so Row#0 stays whole while #press is dropped.
    // Quotes group characters but do not end a word: pre"fix and"post is one word. An empty pair
    // of quotes still yields a word, which is how a flow can type an empty text.
    const WordsCase cases[] = {
        {"tap GetGuideButtonClicked", {"tap", "GetGuideButtonClicked"}},
        {"  type\tserialInput   \"H8A 1001\"  ", {"type", "serialInput", "H8A 1001"}},
        {"type serialInput \"\"", {"type", "serialInput", ""}},
        {"tap Row#0", {"tap", "Row#0"}},
        {"tap OkButton # press it", {"tap", "OkButton"}},
        {"tap OkButton #press it", {"tap", "OkButton"}},
        {"# only a comment", {}},
        {"expect-text a \"# not a comment\"", {"expect-text", "a", "# not a comment"}},
        {R"(expect-text a "say \"hi\" \\o/")", {"expect-text", "a", R"(say "hi" \o/)"}},
        // Other backslashes stay as written, inside quotes and out.
        {R"(expect-text a "C:\temp\n" b\c)", {"expect-text", "a", R"(C:\temp\n)", R"(b\c)"}},
        {"expect-text a pre\"fix and\"post", {"expect-text", "a", "prefix andpost"}},
        {"tap x\r", {"tap", "x"}},
    };
    // The ASSERT guards the dereference below it and prints the parser's own error; a mere
    // difference in words lets the remaining rows run.
    for (const auto& c : cases) {
        auto words = FlowParser::SplitWords(c.line);
        ASSERT_TRUE(words) << c.line << ": " << words.error();
        EXPECT_EQ(*words, c.words) << c.line;
    }
}

TEST(FlowParserTest, KeepsLineNumbersAcrossCommentsAndBlankLines) {
    auto steps = FlowParser::Parse(
        "# login journey\n"
        "\n"
        "wait-screen LoginPage 10\n"
        "   # indented comment\n"
        "type serialInput \"H8A1001\"\n"
        "swipe 100 1500 100 500\n"
        "expect-pref language \"sv\"");
    ASSERT_TRUE(steps) << steps.error();
    // This has to be fatal, since the checks below index up to element 3.
    ASSERT_EQ(steps->size(), 4u);
    EXPECT_EQ((*steps)[0].kind, FlowStepKind::WaitScreen);
    EXPECT_EQ((*steps)[0].line, 3);
    // Arguments stay strings in the step, so the seconds are "10" here and not a number.
    EXPECT_EQ((*steps)[0].args, (std::vector<std::string>{"LoginPage", "10"}));
    EXPECT_EQ((*steps)[1].kind, FlowStepKind::Type);
    EXPECT_EQ((*steps)[1].line, 5);
    EXPECT_EQ((*steps)[2].kind, FlowStepKind::Swipe);
    EXPECT_EQ((*steps)[2].args.size(), 4u);
    EXPECT_EQ((*steps)[3].kind, FlowStepKind::ExpectPref);
    EXPECT_EQ((*steps)[3].line, 7);
}

TEST(FlowParserTest, KnowsEveryStepOfTheFormat) {
    // Steps whose features a build may lack must still parse, so that they fail when run
    // instead of being skipped.
    auto steps = FlowParser::Parse(
        "tap a\ntap-text \"A\"\ntype a \"b\"\nkey back\nkey jump\nkey 1\nkey 2\n"
        "swipe 1 2 3 4 0.5\npinch 540 960 100 400\nframes 3\nseconds 0.5\n"
        "wait-screen A\nwait-visible a 2\nexpect-screen A\nexpect-visible a\nexpect-hidden a\n"
        "expect-text a \"b\"\nexpect-notification \"n\"\nexpect-toast \"t\"\n"
        "expect-opened-url \"https://x/\"\nexpect-pref k \"v\"\nexpect-file a/b\n"
        "expect-no-file a/c\nnet off\nnet on\nscreenshot a.png\ndump a.json\n"
        "camera-image pictures/plate.jpg\nclick a\nexpect-in-view a\nexpect-partly-in-view a\n"
        "expect-out-of-view b\nexpect-video-time v 1.5\nnet-rate 200000\nwait-hidden a 2\n"
        "theme dark\n");
    ASSERT_TRUE(steps) << steps.error();
    // The step kinds below are found by position, so a step inserted into the text moves the
    // indexes after it as well as this count.
    EXPECT_EQ(steps->size(), 36u);
    // Seven steps stand in the first piece of the text (0 to 6), four in the second (7 to 10), and
    // so on, which puts camera-image at 27.
    EXPECT_EQ((*steps)[27].kind, FlowStepKind::CameraImage);
    EXPECT_EQ((*steps)[28].kind, FlowStepKind::Click);
    EXPECT_EQ((*steps)[29].kind, FlowStepKind::ExpectInView);
    EXPECT_EQ((*steps)[30].kind, FlowStepKind::ExpectPartlyInView);
    EXPECT_EQ((*steps)[31].kind, FlowStepKind::ExpectOutOfView);
    EXPECT_EQ((*steps)[32].kind, FlowStepKind::ExpectVideoTime);
    EXPECT_EQ((*steps)[33].kind, FlowStepKind::NetRate);
    EXPECT_EQ((*steps)[34].kind, FlowStepKind::WaitHidden);
    EXPECT_EQ(steps->back().kind, FlowStepKind::Theme);
    EXPECT_EQ(steps->back().args, std::vector<std::string>{"dark"});
}

TEST(FlowParserTest, NamesTheLineOfABadStep) {
    struct BadCase {
        const char* flow;
        const char* error;
    };
    // Step names are case-sensitive, so "Tap" is unknown, and its line is 4 because the blank line
    // and the comment before it count. A quantity must be a real number of zero or more: "nan" is
    // refused although the C conversions accept it.
    const BadCase cases[] = {
        {"tapp OkButton", "line 1: unknown step \"tapp\""},
        {"frames 1\n\n# c\nTap x", "line 4: unknown step \"Tap\""},
        {"tap", "line 1: expected tap NAME"},
        {"tap a b", "line 1: expected tap NAME"},
        {"type serialInput", "line 1: expected type NAME \"TEXT\""},
        {"type serialInput \"H8A", "line 1: unclosed quote"},
        {"frames 1.5", "line 1: frames: \"1.5\" is not a whole number of zero or more"},
        {"frames -1", "line 1: frames: \"-1\" is not a whole number of zero or more"},
        {"seconds soon", "line 1: seconds: \"soon\" is not a number of zero or more"},
        {"seconds nan", "line 1: seconds: \"nan\" is not a number of zero or more"},
        {"wait-screen A -2", "line 1: wait-screen: \"-2\" is not a number of zero or more"},
        {"swipe 1 2 3", "line 1: expected swipe X1 Y1 X2 Y2 [SECONDS]"},
        {"swipe 1 2 x 4", "line 1: swipe: \"x\" is not a number"},
        {"key escape", "line 1: key: unknown key \"escape\""},
        {"net maybe", "line 1: net: \"maybe\" is neither on nor off"},
        {"net-rate fast", "line 1: net-rate: \"fast\" is not a whole number of zero or more"},
        {"theme night", "line 1: theme: \"night\" is neither light nor dark"},
    };
    for (const auto& c : cases) {
        // One bad step makes the whole parse fail, even when good steps such as "frames 1" come
        // before it.
        auto steps = FlowParser::Parse(c.flow);
        ASSERT_FALSE(steps) << c.flow;
        // The whole message is compared, so a change of wording in the parser has to be made in
        // the table too.
        EXPECT_EQ(steps.error(), c.error) << c.flow;
    }
}

TEST(FlowParserTest, ReportsAMissingFile) {
    auto steps = FlowParser::ParseFile("/nonexistent/dir/journey.flow");
    ASSERT_FALSE(steps);
    // The path alone is checked, which leaves the rest of the message free to change.
    EXPECT_NE(steps.error().find("/nonexistent/dir/journey.flow"), std::string::npos);
}

}  // namespace
}  // namespace vireon
