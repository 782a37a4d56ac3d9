#include "platform/runtime/parallel.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <vector>

namespace vireon {
namespace {

// Restores the thread's affinity mask when a test ends, also when an assertion fails.
class AffinityGuard {
public:
    AffinityGuard() {
        CPU_ZERO(&saved_);
        ok_ = sched_getaffinity(0, sizeof saved_, &saved_) == 0;
    }
    ~AffinityGuard() {
        if (ok_)
            sched_setaffinity(0, sizeof saved_, &saved_);
    }
    bool ok() const { return ok_; }
    const cpu_set_t& saved() const { return saved_; }

private:
    cpu_set_t saved_;
    bool ok_ = false;
};

// Pools are sized by the CPUs the process may use (as under `taskset`), not by the machine's,
// and code placing threads gets exactly those CPUs' numbers.
TEST(ProcessCpusTest, FollowTheAffinityMask) {
    AffinityGuard guard;
    ASSERT_TRUE(guard.ok());
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &guard.saved()))
            allowed.push_back(cpu);
    }
    EXPECT_EQ(ProcessCpuList(), allowed);
    EXPECT_EQ(ProcessCpus(), allowed.size());
    if (allowed.size() < 2)
        GTEST_SKIP() << "one CPU only: nothing to restrict";

    // The last allowed CPU alone: a list of one that is not simply CPU 0.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(allowed.back(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(ProcessCpus(), 1u);
    EXPECT_EQ(ProcessCpuList(), std::vector<int>{allowed.back()});
}

TEST(ParallelForTest, RunsEveryJobOnceWhateverTheThreads) {
    for (std::size_t threads : {std::size_t{1}, std::size_t{3}, std::size_t{0}}) {
        std::vector<std::atomic<int>> ran(50);
        ParallelFor(ran.size(), threads, [&](std::size_t i) { ran[i]++; });
        for (std::size_t i = 0; i < ran.size(); ++i)
            EXPECT_EQ(ran[i].load(), 1) << "job " << i << " with " << threads << " threads";
    }
}

}  // namespace
}  // namespace vireon
