// The run's teardown: a fixed table of steps, claimed one at a time through atomic
// flags, so that the teardown never allocates, never blocks and runs each step once
// even when two ends of the run meet (a signal path, exit()).
#include "runtime/teardown.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>

namespace {

struct registered_step {
    std::atomic<teardown_step> step{nullptr};
    std::atomic<unsigned> when{0};
    std::atomic<bool> due{false};
};

// Lock-free, so that a signal handler may run the teardown too.
static_assert(std::atomic<teardown_step>::is_always_lock_free &&
              std::atomic<unsigned>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free &&
              std::atomic<std::size_t>::is_always_lock_free);

// Far more than the run registers (two steps).
constexpr std::size_t MAX_STEPS = 8;
registered_step steps[MAX_STEPS];
std::atomic<std::size_t> step_count{0};
std::atomic<bool> has_run{false};
bool exit_hook_registered = false;

// Runs the due steps that `when` selects (0: all), last registered first.
void run_steps(unsigned when) {
    for (std::size_t i = step_count.load(); i-- > 0;) {
        registered_step& entry = steps[i];
        if (when != 0 && (entry.when.load() & when) == 0) continue;
        if (entry.due.exchange(false)) entry.step.load()();
    }
}

// A process that ends through exit() past the run's own ends still takes down what
// may be taken down there. After run_teardown nothing is due and this does nothing.
void at_process_exit() { run_steps(TEARDOWN_AT_PROCESS_EXIT); }

}  // namespace

void teardown_register(teardown_step step, unsigned when) {
    if ((when & TEARDOWN_AT_PROCESS_EXIT) != 0 && !exit_hook_registered)
        exit_hook_registered = std::atexit(at_process_exit) == 0;
    const std::size_t count = step_count.load();
    for (std::size_t i = 0; i < count; ++i) {
        if (steps[i].step.load() != step) continue;
        steps[i].when = when;
        steps[i].due = true;
        return;
    }
    if (count == MAX_STEPS) std::abort();  // a programming error, found by any run
    steps[count].step = step;
    steps[count].when = when;
    steps[count].due = true;
    step_count = count + 1;
}

void run_teardown() {
    run_steps(0);
    has_run = true;
}

void run_teardown_on_signal() {
    for (std::size_t i = 0; i < step_count.load(); ++i) {
        if (steps[i].due.load() && (steps[i].when.load() & TEARDOWN_AT_ONCE_ON_SIGNAL) != 0) {
            run_teardown();
            return;
        }
    }
}

bool teardown_has_run() { return has_run.load(); }
