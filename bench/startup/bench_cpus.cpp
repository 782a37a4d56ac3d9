/*
 * Turns CPU lists from text to numbers and back, and binds threads to them. The default choices
 * are cut from ProcessCpuList, while a list parsed from text is checked for its form and number
 * range, not against the process's own CPUs. PinTo hands either kind to the kernel and reports
 * whether it was accepted.
 */
#include "bench_cpus.h"

#include <sched.h>

#include <algorithm>
#include <charconv>

#include "platform/runtime/parallel.h"

namespace vireon::bench {
namespace {

bool ParseNumber(std::string_view text, int& out) {
    if (text.empty())
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The whole text must be used up, so "3x" fails. The upper bound keeps each number within the
    // cpu_set_t that PinTo fills.
    return ec == std::errc() && end == text.data() + text.size() && out >= 0 && out < CPU_SETSIZE;
}

}  // namespace

Result<std::vector<int>> ParseCpuList(const std::string& text) {
    std::vector<int> cpus;
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        std::string_view part = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        std::size_t dash = part.find('-');
        int first = 0, last = 0;
        // A single number is parsed into both ends, so "8" becomes the range 8 to 8; a reversed
        // range such as "5-3" is refused.
        bool ok = dash == std::string_view::npos
                      ? ParseNumber(part, first) && ParseNumber(part, last)
                      : ParseNumber(part.substr(0, dash), first) &&
                            ParseNumber(part.substr(dash + 1), last) && first <= last;
        if (!ok)
            return Result<std::vector<int>>::Error("not a CPU list: \"" + text + "\"");
        for (int cpu = first; cpu <= last; ++cpu)
            cpus.push_back(cpu);
    }
    if (cpus.empty())
        return Result<std::vector<int>>::Error("not a CPU list: \"" + text + "\"");
    return cpus;
}

std::vector<int> FirstProcessCpus(std::size_t count) {
    std::vector<int> all = ProcessCpuList();
    // Without the min, a larger count would pad the list with zeros, which would read as CPU 0.
    all.resize(std::min(count, all.size()));
    return all;
}

Result<std::vector<int>> CpusFromOption(const std::string& option, std::size_t count) {
    if (option.empty())
        return FirstProcessCpus(count);
    return ParseCpuList(option);
}

std::vector<int> OtherProcessCpus(const std::vector<int>& taken) {
    std::vector<int> out;
    std::vector<int> all = ProcessCpuList();
    for (int cpu : all) {
        if (std::find(taken.begin(), taken.end(), cpu) == taken.end())
            out.push_back(cpu);
    }
    // Falls back to sharing CPUs, since PinTo refuses an empty list.
    return out.empty() ? all : out;
}

bool PinTo(const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus)
        CPU_SET(cpu, &set);
    // Process id 0 stands for the calling thread.
    return !cpus.empty() && sched_setaffinity(0, sizeof set, &set) == 0;
}

std::string CpuListText(const std::vector<int>& cpus) {
    std::string text;
    for (int cpu : cpus)
        text += (text.empty() ? "" : ",") + std::to_string(cpu);
    return text;
}

}  // namespace vireon::bench
