/*
 * Spawns a program with its output sent to files and turns its end into an exit result with wall
 * time, CPU time and peak memory. Start keeps the pid and start time; Wait, Running and Stop each
 * reap with wait4 and then set pid_ to -1, so later calls return at once and never touch a pid the
 * system may have reused. Only the call that reaps sees the figures, and Running does not pass
 * them on.
 */
#include "child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

extern char** environ;

namespace vireon::bench {

double MonotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string ChildOutcome::Describe() const {
    if (exitCode >= 0)
        return "exit status " + std::to_string(exitCode);
    return "killed by signal " + std::to_string(signal);
}

Result<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv,
                                         const ChildOptions& options) {
    if (argv.empty())
        return Result<ChildProcess>::Error("no program to start");
    std::vector<char*> args;
    // posix_spawnp takes non-const pointers but does not change the strings, which the caller's
    // argv keeps alive during the call.
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.stdoutPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.stderrPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    double start = MonotonicSeconds();
    // The error number is the return value, not errno. The actions are destroyed before it is
    // tested, so both outcomes free them.
    int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return Result<ChildProcess>::Error("cannot start " + argv[0] + ": " + std::strerror(error));
    return ChildProcess(pid, start);
}

Result<ChildOutcome> ChildProcess::Run(const std::vector<std::string>& argv,
                                       const ChildOptions& options) {
    auto child = Start(argv, options);
    if (!child)
        return child.status();
    return child->Wait();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), startSeconds_(other.startSeconds_) {
    // Keeps the moved-from object's destructor from stopping the process that now belongs to this
    // one.
    other.pid_ = -1;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0)
        Stop();
}

// Reads the clock itself, so it has to be called right after wait4 for the wall time to be right.
ChildOutcome ChildProcess::Collect(int status, const ::rusage& usage) const {
    ChildOutcome outcome;
    outcome.wallSeconds = MonotonicSeconds() - startSeconds_;
    outcome.maxRssKb = usage.ru_maxrss;
    outcome.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (WIFEXITED(status)) {
        outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

ChildOutcome ChildProcess::Wait() {
    if (pid_ <= 0)
        return {};
    int status = 0;
    ::rusage usage{};
    pid_t done;
    do {
        done = wait4(pid_, &status, 0, &usage);
    } while (done < 0 && errno == EINTR);
    // If wait4 fails for another reason than a signal, the default outcome is returned; its
    // exitCode of -1 does not count as success.
    ChildOutcome outcome = done == pid_ ? Collect(status, usage) : ChildOutcome{};
    pid_ = -1;
    return outcome;
}

bool ChildProcess::Running() {
    if (pid_ <= 0)
        return false;
    int status = 0;
    ::rusage usage{};
    // With WNOHANG, wait4 returns 0 while the process still runs and its pid once it has been
    // reaped.
    if (wait4(pid_, &status, WNOHANG, &usage) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

ChildOutcome ChildProcess::Stop() {
    if (pid_ <= 0)
        return {};
    kill(pid_, SIGTERM);
    // 200 tries with 10 ms between them make the two seconds of grace.
    for (int i = 0; i < 200; ++i) {
        int status = 0;
        ::rusage usage{};
        if (wait4(pid_, &status, WNOHANG, &usage) == pid_) {
            ChildOutcome outcome = Collect(status, usage);
            pid_ = -1;
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    // SIGKILL cannot be caught or ignored, so a blocking wait is enough here.
    return Wait();
}

}  // namespace vireon::bench
