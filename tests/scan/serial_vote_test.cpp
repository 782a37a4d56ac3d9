// The vote over the frames of the last second: which serial leads, and when none does.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "scan/serial_vote.h"

namespace vireon {
namespace {

// One frame of a sequence: its time and what it read ("" nothing; "qr:" a code; "!" strong).
struct Frame {
    double time;
    const char* read;
};

// Peels the marks off in order, "qr:" from the front and then "!" from the back, so "qr:H8A1001"
// becomes the serial H8A1001, strong and from a Qr code. Unmarked text keeps the candidate's
// default source, which a test below expects to be Text.
SerialCandidate Parse(std::string text) {
    SerialCandidate c;
    if (text.rfind("qr:", 0) == 0) {
        c.source = SerialSource::Qr;
        c.strong = true;
        text = text.substr(3);
    }
    if (!text.empty() && text.back() == '!') {
        c.strong = true;
        text.pop_back();
    }
    c.serial = text;
    return c;
}

// Plays the frames into a new vote and asks for the leader at the last frame's time, so that frame
// decides which earlier ones are still in the window. The list must not be empty because of
// back().
std::optional<VoteLeader> VoteOn(const std::vector<Frame>& frames) {
    SerialVote vote;
    for (const Frame& f : frames) {
        SerialCandidate c = Parse(f.read);
        // A frame that read nothing is still added, as a null candidate. The pointer is good only
        // during the call, since c ends with this pass.
        vote.Add(f.time, *f.read ? &c : nullptr);
    }
    return vote.Leader(frames.back().time);
}

TEST(SerialVote, TheSerialReadMostOftenOverTheLastSecondLeads) {
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        const char* leader;  // "" for none
    };
    // With five readings, H8A1001 has 2 of 5, under half, and does not lead. Asked at 1.2, the
    // reading at 0.0 has left the window, so H8A1001 and F6B2001 have one frame each and neither
    // leads.
    const std::vector<Case> kCases = {
        {"read twice", {{0.0, "H8A1001"}, {0.2, "H8A1001"}}, "H8A1001"},
        {"read once", {{0.0, "H8A1001"}}, ""},
        {"changes every frame",
         {{0.0, "H8A1001"}, {0.2, "H8A1O01"}, {0.4, "H8A1D01"}, {0.6, "HBA1001"}},
         ""},
        {"two of three", {{0.0, "H8A1001"}, {0.2, "HBA1001"}, {0.4, "H8A1001"}}, "H8A1001"},
        {"a tie", {{0.0, "A1B2C"}, {0.2, "F6B2001"}, {0.4, "A1B2C"}, {0.6, "F6B2001"}}, ""},
        {"fewer than half of the frames that read",
         {{0.0, "H8A1001"}, {0.1, "H8A1001"}, {0.2, "A1B2C"}, {0.3, "D1V1627"}, {0.4, "X6R9394"}},
         ""},
        {"frames without a reading do not count against it",
         {{0.0, "H8A1001"}, {0.2, ""}, {0.4, ""}, {0.6, ""}, {0.8, "H8A1001"}},
         "H8A1001"},
        {"the first reading is older than a second",
         {{0.0, "H8A1001"}, {0.5, "H8A1001"}, {1.2, "F6B2001"}},
         ""},
        {"exactly a second old is out of the window",
         {{0.0, "H8A1001"}, {0.5, "H8A1001"}, {1.0, ""}},
         ""},
        {"just under a second old still counts",
         {{0.0, "H8A1001"}, {0.5, "H8A1001"}, {0.99, ""}},
         "H8A1001"},
    };
    for (const Case& c : kCases) {
        auto leader = VoteOn(c.frames);
        if (*c.leader == 0) {
            // The message is evaluated only when the check fails, which is when there is a leader
            // to dereference.
            EXPECT_FALSE(leader.has_value()) << c.name << ": " << leader->serial;
        } else {
            ASSERT_TRUE(leader.has_value()) << c.name;
            EXPECT_EQ(leader->serial, c.leader) << c.name;
        }
    }
}

TEST(SerialVote, StrongWithTwoStrongFramesAndFromACodeWhenOneFrameReadTheCode) {
    // One strong frame of two is not enough; the second "!" in the next sequence makes the leader
    // strong.
    auto weakOnce = VoteOn({{0.0, "H8A1001!"}, {0.2, "H8A1001"}});
    ASSERT_TRUE(weakOnce);
    EXPECT_FALSE(weakOnce->strong);
    auto strong = VoteOn({{0.0, "H8A1001!"}, {0.2, "H8A1001"}, {0.4, "H8A1001!"}});
    ASSERT_TRUE(strong);
    EXPECT_TRUE(strong->strong);
    EXPECT_EQ(strong->frames, 3);
    EXPECT_EQ(strong->source, SerialSource::Text);
    // One frame of print and one of the code count together for the serial, and the code gives the
    // source.
    auto code = VoteOn({{0.0, "H8A1001"}, {0.2, "qr:H8A1001"}});
    ASSERT_TRUE(code);
    EXPECT_EQ(code->source, SerialSource::Qr);
}

TEST(SerialVote, AForgottenSerialLeavesTheVote) {
    SerialVote vote;
    SerialCandidate wrong = Parse("VSW0386"), right = Parse("V5W0386");
    vote.Add(0.0, &wrong);
    vote.Add(0.2, &wrong);
    vote.Add(0.4, &right);
    vote.Add(0.6, &right);
    EXPECT_FALSE(vote.Leader(0.6).has_value());  // a tie
    // Both VSW0386 frames go, which leaves V5W0386 with two of two at the same moment that was a
    // tie.
    vote.Forget("VSW0386");
    auto leader = vote.Leader(0.6);
    ASSERT_TRUE(leader);
    EXPECT_EQ(leader->serial, "V5W0386");
    vote.Clear();
    EXPECT_FALSE(vote.Leader(0.6).has_value());
}

}  // namespace
}  // namespace vireon
