// Process, log and exit: the append-only install log, the command runner that runs
// shell commands and records their output and status, the guard on the kernel's
// console log level, and the single exit path with its fatal-error dialog.
#pragma once

#include <atomic>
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

// ---- command runner -------------------------------------------------------------
// What the runner shares with its companion thread.
struct companion_state {
    std::atomic<int> running{0};
    std::string text;  // at most 4095 bytes; set before the thread starts
};
using companion_routine = void (*)(companion_state*);

// Runs `command` through the shell, logs its output in blocks of at most 4095 bytes
// and its status; with `capture`, the output replaces *capture when there is any.
// Returns the exit code, or -1 when it did not start, did not exit, or its status
// was lost. A companion thread, when given, runs while the output lasts and has been
// joined when this returns; without `companion_text` it gets the translated default.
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

// ---- exit path ------------------------------------------------------------------
// Set once the screen is up; the ends of a run take the screen down only then.
extern int ui_active;

// Takes the screen down, restores the console log level, logs the exit and ends
// the process with `code`.
[[noreturn]] void exit_installer(int code);

// Logs "Error: <message>", shows it in the Error dialog with " Exit ", then takes
// the exit path. The format is a (translated) literal of the program.
[[noreturn]] void fail_and_exit(int code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
