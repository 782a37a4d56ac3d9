/*
 * Reads the CPUs from the affinity mask and by default runs jobs on that many threads.
 * ParallelFor's threads share one atomic counter and take the next index when free, so uneven jobs
 * balance out. The caller works too, then joins its helpers, which use its local variables by
 * reference.
 */
#include "platform/runtime/parallel.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace vireon {

std::size_t ProcessCpus() {
    return ProcessCpuList().size();
}

std::vector<int> ProcessCpuList() {
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set))
                cpus.push_back(cpu);
        }
    }
    if (cpus.empty()) {
        // hardware_concurrency may return 0 when the count is unknown; max still yields CPU 0.
        int count = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        for (int cpu = 0; cpu < count; ++cpu)
            cpus.push_back(cpu);
    }
    return cpus;
}

void YieldToRequestThreads() {
    // On Linux a thread's nice value is its own, set through its thread id.
    setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
}

void ParallelFor(std::size_t count, std::size_t threads,
                 const std::function<void(std::size_t)>& job) {
    // No more threads than jobs: count 3 with threads 8 gives 3, the caller and two helpers.
    std::size_t workers = std::min(threads == 0 ? ProcessCpus() : threads, count);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            job(i);
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t i = 1; i < workers; ++i) {
        helpers.emplace_back(work);
    }
    work();
    for (std::thread& helper : helpers) {
        helper.join();
    }
}

}  // namespace vireon
