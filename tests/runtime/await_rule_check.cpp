// Compiled by the test suite, never linked: shows that task.h refuses to await a temporary
// Pending, which g++ 12 would destroy twice. Without AWAIT_TEMPORARY it awaits a named local
// and must compile; with it, it awaits the temporary and must not.
#include "platform/runtime/task.h"

namespace vireon {

Pending<int> StartSomething();

Task AwaitsAPending() {
#ifdef AWAIT_TEMPORARY
    int value = co_await StartSomething();
#else
    Pending<int> started = StartSomething();
    int value = co_await started;
#endif
    (void)value;
}

}  // namespace vireon
