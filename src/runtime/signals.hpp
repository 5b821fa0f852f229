// Termination signals: taken from a signal descriptor instead of handlers, watched by
// newt's form runs and the command runner, and turned into the exit path.
#pragma once

#include <signal.h>

// Blocks SIGHUP, SIGINT, SIGQUIT and SIGTERM (each unless it was ignored when the
// program started: a run under nohup keeps ignoring SIGHUP) and takes them from a
// signal descriptor instead, so that no handler ever runs; ignores SIGXFSZ, so that a
// file-size limit only makes log writes fail. Called before any thread starts.
void signals_install();
// Readable once a termination signal has arrived; -1 before signals_install.
int signal_wake_fd();
// Readable after the process was stopped and continued (SIGCONT), until
// continued_since_last takes it: a shell that got the terminal back in between has
// given it its own modes. -1 before signals_install.
int continue_wake_fd();
bool continued_since_last();
// What a child must get back: the signal mask from before signals_install (false when
// nothing was blocked) and the signals to reset to their defaults (those ignored here).
bool signals_child_setup(sigset_t* mask, sigset_t* defaults);
// Unblocks the signals again, for the last steps of a normal end (the reboot).
void signals_release();
// Logs the signal and takes the exit path with 128 + its number.
[[noreturn]] void exit_on_signal();
// exit_on_signal when a termination signal has arrived.
void exit_if_signalled();
// True once a termination signal has arrived; the run goes on (main thread).
bool signal_arrived();
