// Which CPUs a benchmark runs its parts on. A benchmark never assumes CPU numbers: it takes
// them from an option ("0,1" or "3-5,8") or from the CPUs the process was started on (its
// affinity, as `taskset` sets it), so that runs side by side on a shared machine do not pile
// onto the same cores.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/runtime/result.h"

namespace vireon::bench {

// "0,1", "3-5,8": the CPUs named, in the order given. Empty text or a malformed part is an
// error.
Result<std::vector<int>> ParseCpuList(const std::string& text);

// The first `count` CPUs of the process's affinity (all of them when it has fewer).
std::vector<int> FirstProcessCpus(std::size_t count);

// The CPUs of --cpus when given, otherwise the first `count` of the process's affinity. A
// malformed option is an error.
Result<std::vector<int>> CpusFromOption(const std::string& option, std::size_t count);

// The process's CPUs that are not in `taken` (all of them when none are left).
std::vector<int> OtherProcessCpus(const std::vector<int>& taken);

// Holds the calling thread (and the threads and children it starts later) to those CPUs.
bool PinTo(const std::vector<int>& cpus);

// "0,1".
std::string CpuListText(const std::vector<int>& cpus);

}  // namespace vireon::bench
