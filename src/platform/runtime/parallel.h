// Spreading independent jobs over the CPUs this process may run on (its affinity, which a
// benchmark or an operator's taskset sets), for blocking work such as hashing files.
//
// Safe on any thread; ParallelFor returns when every job has run.
#pragma once

#include <cstddef>
#include <functional>

namespace vireon {

// The CPUs in the process's affinity mask, at least 1.
std::size_t ProcessCpus();

// Lowers the calling thread's priority, for background work that must yield the CPUs to
// threads answering requests (nice 10; nothing happens where that is not allowed).
void YieldToRequestThreads();

// Calls job(0) .. job(count - 1), each once, on up to `threads` threads (0: ProcessCpus()),
// the calling thread among them. Jobs must not throw.
void ParallelFor(std::size_t count, std::size_t threads,
                 const std::function<void(std::size_t)>& job);

}  // namespace vireon
