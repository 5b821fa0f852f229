// Termination signals: blocked in every thread and read from a signal descriptor, so
// that no handler runs at all. newt's form runs and the command runner watch the
// descriptor; the main thread reads it and takes the exit path itself.
#include "runtime/signals.hpp"

#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>

#include "runtime/exit_path.hpp"
#include "runtime/install_log.hpp"
#include "runtime/teardown.hpp"

namespace {

constexpr int TERMINATION_SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

std::atomic<int> received{0};
int signal_fd = -1;
sigset_t original_mask;
sigset_t child_defaults;
// SIGCONT, taken from a descriptor of its own: blocking it does not keep the
// process stopped, and no handler runs.
int continue_fd = -1;

const char* signal_name(int signal_number) {
    switch (signal_number) {
        case SIGHUP:
            return "SIGHUP";
        case SIGINT:
            return "SIGINT";
        case SIGQUIT:
            return "SIGQUIT";
        default:
            return "SIGTERM";
    }
}

// The first termination signal received, or 0; reads the descriptor (main thread).
int signal_pending() {
    if (received.load() == 0 && signal_fd >= 0) {
        signalfd_siginfo info{};
        if (read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
            received = static_cast<int>(info.ssi_signo);
    }
    return received.load();
}

}  // namespace

void signals_install() {
    sigemptyset(&child_defaults);
    sigset_t caught;
    sigemptyset(&caught);
    for (int signal_number : TERMINATION_SIGNALS) {
        struct sigaction before {};
        sigaction(signal_number, nullptr, &before);
        if (before.sa_handler != SIG_IGN) sigaddset(&caught, signal_number);
    }
    // Blocked before any other thread exists, so that every thread inherits the mask
    // and a signal waits for the main thread in the descriptor.
    int fd = signalfd(-1, &caught, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd >= 0 && pthread_sigmask(SIG_BLOCK, &caught, &original_mask) == 0) {
        signal_fd = fd;
    } else if (fd >= 0) {
        close(fd);
    }

    // A stop and continue (a shell's job control) is seen by the screen, which then
    // gives the terminal its modes again. Only with the mask from before saved, which
    // the scripts get back.
    if (signal_fd >= 0) {
        sigset_t continued;
        sigemptyset(&continued);
        sigaddset(&continued, SIGCONT);
        int fd_continue = signalfd(-1, &continued, SFD_NONBLOCK | SFD_CLOEXEC);
        if (fd_continue >= 0 && pthread_sigmask(SIG_BLOCK, &continued, nullptr) == 0)
            continue_fd = fd_continue;
        else if (fd_continue >= 0)
            close(fd_continue);
    }

    // Past a file-size limit a write fails with EFBIG instead of ending the process;
    // the log drops such entries as it drops any that cannot be written. A reader of
    // standard output that went away (plain lines piped into `head`) makes a
    // write fail with EPIPE instead: the run, and the restoring of the console level
    // at its end, go on. Scripts get both signals' defaults back.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int signal_number : {SIGXFSZ, SIGPIPE}) {
        struct sigaction before {};
        sigaction(signal_number, &ignore, &before);
        if (before.sa_handler == SIG_DFL) sigaddset(&child_defaults, signal_number);
    }
}

int signal_wake_fd() { return signal_fd; }

int continue_wake_fd() { return continue_fd; }

bool continued_since_last() {
    if (continue_fd < 0) return false;
    bool continued = false;
    signalfd_siginfo info{};
    while (read(continue_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        continued = true;
    return continued;
}

bool signals_child_setup(sigset_t* mask, sigset_t* defaults) {
    *defaults = child_defaults;
    if (signal_fd < 0) return false;
    *mask = original_mask;
    return true;
}

void signals_release() {
    if (signal_fd >= 0) pthread_sigmask(SIG_SETMASK, &original_mask, nullptr);
}

void exit_on_signal() {
    const int signal_number = signal_pending();
    run_teardown_on_signal();
    log_write("Received %s (%d)\n", signal_name(signal_number), signal_number);
    exit_installer(128 + signal_number);
}

void exit_if_signalled() {
    if (signal_pending() != 0) exit_on_signal();
}

bool signal_arrived() { return signal_pending() != 0; }
