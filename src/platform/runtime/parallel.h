// Spreading independent jobs over the CPUs this process may run on (its affinity, which a
// benchmark or an operator's taskset sets), for blocking work such as hashing files.
//
// Safe on any thread; ParallelFor returns when every job has run.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace vireon {

// How many CPUs the process may run on (its affinity mask, as `taskset` sets it), at least 1.
// The one count every pool of worker threads is sized by.
std::size_t ProcessCpus();

// The numbers of those CPUs in ascending order (0 .. hardware threads - 1 where the mask cannot
// be read), for code that places threads on some of them.
std::vector<int> ProcessCpuList();

// Lowers the calling thread's priority, for background work that must yield the CPUs to
// threads answering requests (nice 10; nothing happens where that is not allowed).
void YieldToRequestThreads();

// Calls job(0) .. job(count - 1), each once, on up to `threads` threads (0: ProcessCpus()),
// the calling thread among them. Jobs must not throw.
void ParallelFor(std::size_t count, std::size_t threads,
                 const std::function<void(std::size_t)>& job);

}  // namespace vireon
