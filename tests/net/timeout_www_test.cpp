// TimeoutWWW driven frame by frame with a virtual clock: the wait check's exact rule, an early
// answer, and a timed-out download that is left to finish.
#include <gtest/gtest.h>

#include "platform/net/timeout_www.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/scheduler.h"
#include "test_server.h"

namespace vireon {
namespace {

using namespace vireon::testing;
using namespace std::chrono_literals;

class TimeoutWWWTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Answers the server holds back until the test releases them, so that the frames
        // before an answer are the test's to count, however slow the machine.
        server.Routes().Get("/held-ok", [this](const httplib::Request&, httplib::Response& res) {
            server.WaitForRelease(30s);
            res.set_content("asset", "text/plain");
        });
        server.Routes().Get("/held-missing",
                            [this](const httplib::Request&, httplib::Response& res) {
                                server.WaitForRelease(30s);
                                res.status = 404;
                                res.set_content("<html/>", "text/html");
                            });
        server.Routes().Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            server.WaitForRelease(30s);
            res.set_content("late", "text/plain");
        });
        server.Start();
        Scheduler::SetCurrent(&scheduler);
    }
    void TearDown() override { Scheduler::SetCurrent(nullptr); }

    // One frame, in the frame loop's order: clock, hand-over, tasks.
    void Frame() {
        clock.BeginFrame();
        MainThreadQueue::Instance().Drain();
        scheduler.Tick();
    }

    // Records in endFrame the frame in which the wait ends.
    Task<> WaitOn(TimeoutWWW& www) {
        endFrame = 0;
        co_await www.Wait();
        endFrame = clock.FrameCount();
    }

    TestServer server;
    HttpClient http;
    VirtualClock clock{0.5};
    Scheduler scheduler{clock};
    std::uint64_t endFrame = 0;
};

TEST_F(TimeoutWWWTest, EndsInTheFirstFrameAfterMoreThanTheTimeOutAddedUp) {
    TimeoutWWW www(http, clock, server.Url("/stall"), 2.0f);
    EXPECT_EQ(www.elapsedTime, 0.0f);
    EXPECT_FALSE(www.TimedOut);
    scheduler.Start(this, WaitOn(www));

    // Frame 1 adds nothing (the first frame has no duration), frames 2 to 6 add 0.5 s each;
    // in frame 6 elapsedTime is 2.0, not yet more than the time-out, so 0.5 s more are added.
    for (int frame = 1; frame <= 6; ++frame) {
        Frame();
        ASSERT_EQ(endFrame, 0u) << "the wait ended early, in frame " << frame;
    }
    EXPECT_FALSE(www.TimedOut);
    Frame();
    EXPECT_EQ(endFrame, 7u);
    EXPECT_TRUE(www.TimedOut);
    EXPECT_EQ(www.elapsedTime, 2.5f);

    // The download was not cancelled: it still arrives, unused.
    EXPECT_FALSE(www.IsDone());
    server.Release();
    ASSERT_TRUE(DrainUntil([&] { return www.IsDone(); }));
    EXPECT_EQ(www.Response().body, "late");
}

struct EarlyAnswer {
    const char* name;
    const char* path;
    const char* error;
    friend void PrintTo(const EarlyAnswer& answer, std::ostream* out) { *out << answer.path; }
};

class TimeoutWWWEarlyAnswerTest : public TimeoutWWWTest,
                                  public ::testing::WithParamInterface<EarlyAnswer> {};

// Ten frames pass while the server holds the answer back; once it has arrived, the wait ends in
// the next frame's check, not timed out, and hands over the answer or its error.
TEST_P(TimeoutWWWEarlyAnswerTest, AnswerBeforeTheTimeOutEndsTheWait) {
    TimeoutWWW www(http, clock, server.Url(GetParam().path), 180.0f);
    scheduler.Start(this, WaitOn(www));
    for (int frame = 1; frame <= 10; ++frame) {
        Frame();
        ASSERT_EQ(endFrame, 0u) << "the wait ended before the answer, in frame " << frame;
    }
    server.Release();
    ASSERT_TRUE(DrainUntil([&] { return www.IsDone(); }));
    Frame();
    EXPECT_EQ(endFrame, 11u);
    EXPECT_FALSE(www.TimedOut);
    // Frame 1 adds nothing, frames 2 to 11 add 0.5 s each.
    EXPECT_EQ(www.elapsedTime, 5.0f);
    EXPECT_EQ(www.Response().error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Answers, TimeoutWWWEarlyAnswerTest,
                         ::testing::Values(EarlyAnswer{"Ok", "/held-ok", ""},
                                           EarlyAnswer{"NotFound", "/held-missing",
                                                       "404 Not Found"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vireon
