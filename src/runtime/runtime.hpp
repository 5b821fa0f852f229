// Process, log and exit: the append-only install log, the command runner that runs
// shell commands and records their output and status, the guard on the kernel's
// console log level, the termination signals, the one-installer-at-a-time lock, and
// the single exit path with its fatal-error dialog.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

// ---- install log --------------------------------------------------------------
inline constexpr const char* DEFAULT_LOG_PATH = "/var/log/quorvex-tools-install.log";

// Path of the install log; unset until start-up gives it its default. While it is
// unset, entries are dropped.
extern std::optional<std::string> log_path;

// The log's path for the messages that send the user there: `log_path`, or its
// default while it is unset.
const char* install_log_path();

// Appends one entry "<local time %Y-%m-%dT%T%z>: <text>" to the log, opening and
// closing the file for it. Failures lose the entry silently.
void log_write(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Appends one entry whose text is `size` bytes as they stand, NUL bytes included.
void log_write_bytes(const char* bytes, std::size_t size);

// ---- command runner -------------------------------------------------------------
// What the runner shares with its companion thread.
struct companion_state {
    std::atomic<int> running{0};
    std::string text;  // at most 4095 bytes; set before the thread starts
};
using companion_routine = void (*)(companion_state*);

// Runs `command` through the shell in a process group of its own, with standard
// input from /dev/null; logs its standard output in blocks of at most 4095 bytes,
// its standard error a line an entry, and its status; with `capture`, the standard
// output up to its first NUL byte replaces *capture when there is any output.
// Returns the exit code, or -1 when it did not start, did not exit, or its status
// was lost. The output ends when the command exits, whatever it left running. A
// companion thread, when given, runs while the output lasts and has been joined when
// this returns; without `companion_text` it gets the translated default. After a
// termination signal (see below) no command starts, and the one running is waited
// for and logged; then the run ends through exit_on_signal instead of returning.
int run_command(const std::string& command, std::optional<std::string>* capture,
                companion_routine companion, const char* companion_text);
int run_command_output(const std::string& command, std::optional<std::string>* capture);
int run_command_status(const std::string& command);

// ---- console log level ------------------------------------------------------------
inline constexpr int INSTALL_CONSOLE_LEVEL = 3;
inline constexpr const char* PRINTK_PATH = "/proc/sys/kernel/printk";

// Lowers the console log level while the screen is up (saving the levels first);
// restore writes the saved levels back, once.
void console_level_lower();
void console_level_restore();

// ---- termination signals -----------------------------------------------------------
// Blocks SIGHUP, SIGINT, SIGQUIT and SIGTERM (each unless it was ignored when the
// program started: a run under nohup keeps ignoring SIGHUP) and takes them from a
// signal descriptor instead, so that no handler ever runs; ignores SIGXFSZ, so that a
// file-size limit only makes log writes fail. Called before any thread starts.
void signals_install();
// The first termination signal received, or 0; reads the descriptor (main thread).
int signal_pending();
// Readable once a termination signal has arrived; -1 before signals_install.
int signal_wake_fd();
// What a child must get back: the signal mask from before signals_install (false when
// nothing was blocked) and the signals to reset to their defaults (those ignored here).
bool signals_child_setup(sigset_t* mask, sigset_t* defaults);
// Unblocks the signals again, for the last steps of a normal end (the reboot).
void signals_release();
// Logs the signal and takes the exit path with 128 + its number.
[[noreturn]] void exit_on_signal();
// exit_on_signal when a termination signal has arrived.
void exit_if_signalled();

// ---- one installer at a time --------------------------------------------------------
inline constexpr const char* LOCK_PATH = "/run/lock/quorvex-tools-install.lock";
// Takes the lock for the rest of the process: false only when another process holds
// it. A lock file that cannot be opened at all (no /run/lock) does not stop the run.
bool instance_lock_take();

// ---- exit path ------------------------------------------------------------------
// Set once the screen is up; the ends of a run take the screen down only then.
extern int ui_active;

// Takes the screen down and restores the console log level, once: the normal end,
// the exit path and a signal during a command all come through here.
void screen_teardown();
// Whether screen_teardown has run.
bool screen_is_down();

// Takes the screen down, restores the console log level, logs the exit and ends
// the process with `code`.
[[noreturn]] void exit_installer(int code);

// Logs "Error: <message>", shows it in the Error dialog with " Exit ", then takes
// the exit path. The format is a (translated) literal of the program.
[[noreturn]] void fail_and_exit(int code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
