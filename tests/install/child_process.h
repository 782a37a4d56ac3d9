// The install_child process of the kill tests: started with its arguments, it writes a byte
// when its work begins and another when it is done.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vireon::test {

struct Child {
    pid_t pid = -1;
    int out = -1;
};

inline Child StartChild(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> argv{const_cast<char*>(INSTALL_CHILD)};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(INSTALL_CHILD, argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    return {pid, pipeFds[0]};
}

// Waits for the child's next byte: one when the work begins, one when it is done.
inline bool WaitForByte(const Child& child) {
    char byte = 0;
    return read(child.out, &byte, 1) == 1;
}

inline int Reap(Child& child) {
    int status = 0;
    waitpid(child.pid, &status, 0);
    close(child.out);
    return status;
}

}  // namespace vireon::test
