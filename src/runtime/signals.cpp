// Termination signals: the handlers only note the first signal and wake the main
// thread through a pipe that newt's form runs and the command runner watch; the main
// thread then takes the exit path itself, never the handler.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "runtime/runtime.hpp"

namespace {

constexpr int TERMINATION_SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// Lock-free, so that the handler may write it and any thread read it.
std::atomic<int> received{0};
int wake_pipe[2] = {-1, -1};
sigset_t child_defaults;

void on_termination_signal(int signal_number) {
    const int saved_errno = errno;
    int none = 0;
    received.compare_exchange_strong(none, signal_number);
    // One byte is enough: the pipe stays readable, nothing ever reads it.
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(wake_pipe[1], &byte, 1);
    errno = saved_errno;
}

const char* signal_name(int signal_number) {
    switch (signal_number) {
        case SIGHUP:
            return "SIGHUP";
        case SIGINT:
            return "SIGINT";
        case SIGQUIT:
            return "SIGQUIT";
        case SIGTERM:
            return "SIGTERM";
        default:
            return "signal";
    }
}

}  // namespace

void signals_install() {
    sigemptyset(&child_defaults);
    // Non-blocking: a handler never waits on a full pipe.
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;

    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal_number : TERMINATION_SIGNALS) {
        struct sigaction before {};
        sigaction(signal_number, nullptr, &before);
        if (before.sa_handler == SIG_IGN) continue;
        sigaction(signal_number, &action, nullptr);
    }

    // Past a file-size limit a write fails with EFBIG instead of ending the process;
    // the log drops such entries as it drops any that cannot be written.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    sigaction(SIGXFSZ, &ignore, &before);
    if (before.sa_handler == SIG_DFL) sigaddset(&child_defaults, SIGXFSZ);
}

int signal_pending() { return received.load(); }

int signal_wake_fd() { return wake_pipe[0]; }

void signals_child_defaults(sigset_t* set) { *set = child_defaults; }

void exit_on_signal() {
    const int signal_number = received.load();
    screen_teardown();
    log_write("Received %s (%d)\n", signal_name(signal_number), signal_number);
    exit_installer(128 + signal_number);
}

void exit_if_signalled() {
    if (signal_pending() != 0) exit_on_signal();
}
