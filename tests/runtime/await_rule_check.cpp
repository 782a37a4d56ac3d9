// Compiled by the test suite, never linked: shows the rules that task.h leaves to the compiler.
// Without a macro it follows every rule and must compile; each macro breaks one rule, and the
// compilation must fail with that rule's message:
//   AWAIT_TEMPORARY   awaits a temporary Pending, which g++ 12 would destroy twice
//   DISCARD_TASK      calls a task and drops it unrun (built with -Werror=unused-result)
//   START_VALUE_TASK  starts a task with a value at the top, where nobody could take the value
//   DISCARD_STATUS    drops the Status of an operation that may have failed
#include "platform/runtime/result.h"
#include "platform/runtime/scheduler.h"
#include "platform/runtime/task.h"

namespace vireon {

Pending<int> StartSomething();
Task<int> Compute();
Status Save();

Task<> AwaitsAPending() {
#ifdef AWAIT_TEMPORARY
    int value = co_await StartSomething();
#else
    Pending<int> started = StartSomething();
    int value = co_await started;
#endif
    (void)value;
}

Task<> AwaitsAChild() {
#ifdef DISCARD_TASK
    Compute();
#endif
    int value = co_await Compute();
    Task<int> named = Compute();
    value += co_await named;
    (void)value;
}

void StartsAtTheTop(Scheduler& scheduler, const void* owner) {
#ifdef START_VALUE_TASK
    scheduler.Start(owner, Compute());
#else
    scheduler.Start(owner, AwaitsAChild());
#endif
}

bool SavesAndLooks() {
#ifdef DISCARD_STATUS
    Save();
#endif
    Status saved = Save();
    return saved.ok();
}

}  // namespace vireon
