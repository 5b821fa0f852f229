// The command runner: runs shell command lines, records their output and status in
// the install log and keeps a companion thread going meanwhile. What an exit code
// means is left to the callers; command lines are built with shell_word.
#pragma once

#include <optional>
#include <string>

#include "runtime/companion.hpp"
#include "runtime/shell_word.hpp"

// Runs `command` through the shell in a process group of its own, with standard
// input from /dev/null; logs its standard output in blocks of at most 4095 bytes,
// its standard error a line an entry, and its status; with `capture`, the standard
// output up to its first NUL byte replaces *capture when there is any output.
// Returns the exit code, or -1 when it did not start, did not exit, or its status
// was lost. The output ends when the command exits, whatever it left running. A
// companion thread, when given, runs while the output lasts and has been joined when
// this returns; without `companion_text` it gets the translated default. After a
// termination signal no command starts, and the one running is waited for and
// logged; then the run ends through exit_on_signal instead of returning.
int run_command(const std::string& command, std::optional<std::string>* capture,
                companion_routine companion, const char* companion_text);
int run_command_output(const std::string& command, std::optional<std::string>* capture);
int run_command_status(const std::string& command);

// How the user may leave a command that runs with a companion: while one is
// registered, a key typed on the terminal stops the companion and `confirmed` is asked
// on the runner's own thread (nothing else draws meanwhile). False: the companion
// turns again and the command goes on. True: the command's process group is stopped
// (SIGINT, SIGTERM after a grace period, then waited for to its last process), logged,
// and the run ends through `leave` instead of returning.
struct command_cancel {
    bool (*confirmed)();
    [[noreturn]] void (*leave)();
};
// Null (as at the start) for none.
void let_user_cancel_through(const command_cancel* cancel);

// A stand-in for the shell, for tests that play a run in-process: every command goes
// to it instead, with run_command's arguments, and nothing is started, logged or
// waited for. Null (as at the start) gives the real runner back.
using command_stand_in = int (*)(const std::string& command, std::optional<std::string>* capture,
                                 companion_routine companion, const char* companion_text);
void run_commands_through(command_stand_in stand_in);
