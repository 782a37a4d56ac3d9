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
        server.Routes().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("asset", "text/plain");
        });
        server.Routes().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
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

TEST_F(TimeoutWWWTest, AnswerBeforeTheTimeOutEndsTheWait) {
    const std::pair<const char*, const char*> cases[] = {{"/ok", ""},
                                                         {"/missing", "404 Not Found"}};
    for (const auto& [path, error] : cases) {
        TimeoutWWW www(http, clock, server.Url(path), 180.0f);
        scheduler.Start(this, WaitOn(www));
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (endFrame == 0 && std::chrono::steady_clock::now() < deadline) {
            Frame();
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_NE(endFrame, 0u) << path;
        EXPECT_FALSE(www.TimedOut) << path;
        EXPECT_LE(www.elapsedTime, 180.0f) << path;
        EXPECT_EQ(www.Response().error, error) << path;
    }
}

}  // namespace
}  // namespace vireon
