// The run's teardown: steps run last registered first and each once, whichever ends
// of the run meet (the exit path after a signal's teardown, exit() after either); a
// signal during a command runs it only when a step asks for that; exit() elsewhere
// runs only the steps meant for it. The teardown's state is the process's, so every
// case runs in a child of its own and reports through a pipe.
#include "runtime/teardown.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "support/process.hpp"

namespace {

// The steps write their letter into the pipe to the test, also from exit().
int record_fd = -1;
void record(char letter) { [[maybe_unused]] ssize_t n = ::write(record_fd, &letter, 1); }
void screen_step() { record('S'); }
void level_step() { record('L'); }
void other_step() { record('O'); }

struct Outcome {
    int status;
    std::string record;  // every letter the steps wrote, in order
};

// Runs `body` in a child; '|' in the record marks where the body ended.
Outcome in_child(const std::function<int()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return {-1, ""};
    int status = rig::run_in_child([&] {
        ::close(fds[0]);
        record_fd = fds[1];
        return body();
    });
    ::close(fds[1]);
    std::string text;
    char buffer[64];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
    ::close(fds[0]);
    return {status, text};
}

int exit_status(const Outcome& o) { return WIFEXITED(o.status) ? WEXITSTATUS(o.status) : -1; }

TEST(Teardown, RunsTheStepsLastRegisteredFirstAndEachOnce) {
    Outcome o = in_child([] {
        teardown_register(level_step, TEARDOWN_AT_PROCESS_EXIT);
        teardown_register(screen_step, TEARDOWN_AT_ONCE_ON_SIGNAL);
        if (teardown_has_run()) return 10;
        run_teardown();
        if (!teardown_has_run()) return 11;
        record('|');
        run_teardown();
        run_teardown_on_signal();
        record('|');
        return 0;  // exit(): nothing is due any more
    });
    EXPECT_EQ(exit_status(o), 0);
    EXPECT_EQ(o.record, "SL||");
}

TEST(Teardown, AStepRegisteredAgainIsDueAgainInItsOldPlace) {
    Outcome o = in_child([] {
        teardown_register(level_step);
        teardown_register(other_step);
        run_teardown();
        record('|');
        teardown_register(other_step);
        teardown_register(level_step);
        run_teardown();
        record('|');
        teardown_register(level_step);
        run_teardown();
        record('|');
        return 0;
    });
    EXPECT_EQ(exit_status(o), 0);
    EXPECT_EQ(o.record, "OL|OL|L|");
}

// A signal during a command: at once only when a step due asks for it, and then the
// whole teardown; the exit path that follows finds nothing left to do.
TEST(Teardown, ASignalRunsItAtOnceOnlyWhenAStepAsks) {
    Outcome without = in_child([] {
        teardown_register(level_step, TEARDOWN_AT_PROCESS_EXIT);
        run_teardown_on_signal();
        if (teardown_has_run()) return 10;
        record('|');
        run_teardown();
        record('|');
        return 0;
    });
    EXPECT_EQ(exit_status(without), 0);
    EXPECT_EQ(without.record, "|L|");

    Outcome with = in_child([] {
        teardown_register(level_step, TEARDOWN_AT_PROCESS_EXIT);
        teardown_register(screen_step, TEARDOWN_AT_ONCE_ON_SIGNAL);
        run_teardown_on_signal();
        if (!teardown_has_run()) return 10;
        record('|');
        run_teardown_on_signal();
        run_teardown();
        record('|');
        return 0;
    });
    EXPECT_EQ(exit_status(with), 0);
    EXPECT_EQ(with.record, "SL||");
}

// exit() past the run's own ends (the terminal library does that) runs only the
// steps meant for it, still in order; those the run's own ends have run stay done.
TEST(Teardown, ExitElsewhereRunsOnlyTheStepsMeantForIt) {
    Outcome o = in_child([]() -> int {
        teardown_register(level_step, TEARDOWN_AT_PROCESS_EXIT);
        teardown_register(other_step, TEARDOWN_AT_PROCESS_EXIT);
        teardown_register(screen_step, TEARDOWN_AT_ONCE_ON_SIGNAL);
        record('|');
        std::exit(3);
    });
    EXPECT_EQ(exit_status(o), 3);
    EXPECT_EQ(o.record, "|OL");
}

}  // namespace
