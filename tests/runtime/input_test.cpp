// The input of a frame when the events since the last one hold more than a frame can show of a
// finger: a press and its release in one batch (a quick click, a tap during a slow frame) are
// seen in two frames, in order, and the events after them wait with them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/input.h"

namespace vireon {
namespace {

InputEvent Pointer(InputEvent::Type type, int finger, float x, float y) {
    InputEvent ev;
    ev.type = type;
    ev.touchId = finger;
    ev.position = {x, y};
    return ev;
}
InputEvent Down(int finger, float x, float y) {
    return Pointer(InputEvent::Type::PointerDown, finger, x, y);
}
InputEvent Move(int finger, float x, float y) {
    return Pointer(InputEvent::Type::PointerMove, finger, x, y);
}
InputEvent Up(int finger, float x, float y) {
    return Pointer(InputEvent::Type::PointerUp, finger, x, y);
}
InputEvent KeyDown(Key key) {
    InputEvent ev;
    ev.type = InputEvent::Type::KeyDown;
    ev.key = key;
    return ev;
}

// What one frame shows: every touch as "finger:phase@x,y" and the keys that went down.
std::string Shown(const Input& input) {
    static const char* kPhases[] = {"began", "moved", "still", "ended", "canceled"};
    std::string out;
    for (const Touch& t : input.touches()) {
        out += std::to_string(t.id) + ":" + kPhases[static_cast<int>(t.phase)] + "@" +
               std::to_string(static_cast<int>(t.position.x)) + "," +
               std::to_string(static_cast<int>(t.position.y)) + " ";
    }
    if (input.GetKeyDown(Key::Enter))
        out += "enter ";
    if (!out.empty())
        out.pop_back();
    return out;
}

struct Batch {
    const char* name;
    std::vector<InputEvent> events;   // all arrive before the first frame
    std::vector<std::string> frames;  // what each frame then shows
};

void PrintTo(const Batch& b, std::ostream* out) {
    *out << b.name;
}

class InputBatchTest : public ::testing::TestWithParam<Batch> {};

TEST_P(InputBatchTest, EveryChangeOfAFingerIsSeenInOrder) {
    const Batch& batch = GetParam();
    Input input;
    input.BeginFrame(batch.events);
    for (std::size_t i = 0; i < batch.frames.size(); ++i) {
        if (i > 0)
            input.BeginFrame({});
        EXPECT_EQ(Shown(input), batch.frames[i]) << "frame " << i;
    }
    EXPECT_EQ(input.heldEvents(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Batches, InputBatchTest,
    ::testing::Values(
        Batch{"PressAndReleaseInOneBatch",
              {Down(0, 10, 20), Up(0, 10, 20)},
              {"0:began@10,20", "0:ended@10,20", ""}},
        // The press is seen where it went down; the move and the release come a frame later.
        Batch{"PressMoveAndRelease",
              {Down(0, 10, 20), Move(0, 15, 20), Up(0, 30, 20)},
              {"0:began@10,20", "0:ended@30,20", ""}},
        Batch{"TwoClicksInOneBatch",
              {Down(0, 10, 20), Up(0, 10, 20), Down(0, 50, 60), Up(0, 50, 60)},
              {"0:began@10,20", "0:ended@10,20", "0:began@50,60", "0:ended@50,60", ""}},
        // A key pressed after the click waits with the release, so it acts after the click.
        Batch{"KeyAfterAQuickClick",
              {Down(0, 10, 20), Up(0, 10, 20), KeyDown(Key::Enter)},
              {"0:began@10,20", "0:ended@10,20 enter", ""}},
        Batch{"KeyBeforeAQuickClick",
              {KeyDown(Key::Enter), Down(0, 10, 20), Up(0, 10, 20)},
              {"0:began@10,20 enter", "0:ended@10,20", ""}},
        Batch{"TwoFingersDownAndUp",
              {Down(1, 10, 20), Down(2, 50, 60), Up(1, 10, 20), Up(2, 50, 60)},
              {"1:began@10,20 2:began@50,60", "1:ended@10,20 2:ended@50,60", ""}}));

TEST(InputBatch, MovesOfOneFrameAddUp) {
    Input input;
    input.BeginFrame({Down(0, 10, 20)});
    input.BeginFrame({Move(0, 15, 20), Move(0, 25, 26), Up(0, 30, 30)});
    ASSERT_EQ(input.touchCount(), 1u);
    const Touch& t = input.touches().front();
    EXPECT_EQ(t.phase, TouchPhase::Ended);
    EXPECT_FLOAT_EQ(t.delta.x, 20);
    EXPECT_FLOAT_EQ(t.delta.y, 10);
    EXPECT_EQ(input.heldEvents(), 0u);
}

// A frame that takes only held events still counts as a frame with input (it draws).
TEST(InputBatch, AFrameOfHeldEventsHadEvents) {
    Input input;
    input.BeginFrame({Down(0, 10, 20), Up(0, 10, 20)});
    EXPECT_TRUE(input.hadEvents());
    EXPECT_EQ(input.heldEvents(), 1u);
    input.BeginFrame({});
    EXPECT_TRUE(input.hadEvents());
    input.BeginFrame({});
    EXPECT_FALSE(input.hadEvents());
}

}  // namespace
}  // namespace vireon
