// Starting another program for a benchmark and measuring it from the outside: the wall time
// from just before the spawn to the moment its exit is collected, and its peak resident memory
// as the kernel counted it (wait4's ru_maxrss, the figure `/usr/bin/time -v` prints as
// "Maximum resident set size"). Measuring the real binary this way adds nothing to the app.
//
// A ChildProcess owns its process: destroying one that still runs stops it (SIGTERM, then
// SIGKILL after two seconds), so a benchmark that fails half-way leaves no server behind.
// Standard input is /dev/null; standard output and error go to the files given.
//
// One thread; not copyable.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/runtime/result.h"

namespace vireon::bench {

struct ChildOutcome {
    // The exit status, or -1 when a signal ended the process.
    int exitCode = -1;
    int signal = 0;
    double wallSeconds = 0;
    // User and system CPU time of the process and its children that it waited for.
    double cpuSeconds = 0;
    long maxRssKb = 0;

    bool Succeeded() const { return exitCode == 0; }
    // "exit status 2" or "killed by signal 9", for messages.
    std::string Describe() const;
};

struct ChildOptions {
    std::string stdoutPath = "/dev/null";
    std::string stderrPath = "/dev/null";
};

class ChildProcess {
public:
    // Starts argv[0] (looked up in PATH when it has no "/") with the given arguments.
    static Result<ChildProcess> Start(const std::vector<std::string>& argv,
                                      const ChildOptions& options = {});
    // Start followed by Wait.
    static Result<ChildOutcome> Run(const std::vector<std::string>& argv,
                                    const ChildOptions& options = {});

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // Blocks until the process ends.
    ChildOutcome Wait();
    // True while the process has not ended.
    bool Running();
    // SIGTERM, and SIGKILL when it has not ended within two seconds.
    ChildOutcome Stop();

    pid_t pid() const { return pid_; }

private:
    ChildProcess(pid_t pid, double startSeconds) : pid_(pid), startSeconds_(startSeconds) {}
    ChildOutcome Collect(int status, const ::rusage& usage) const;

    pid_t pid_ = -1;
    double startSeconds_ = 0;
};

// Seconds of a monotonic clock, for timing in-process work the same way.
double MonotonicSeconds();

}  // namespace vireon::bench
