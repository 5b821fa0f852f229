// The child process of one command: "/bin/sh -c" started in a process group of its
// own with the signal mask and dispositions the installer started with, standard
// input from /dev/null and its two output streams on pipes; its end, and its status
// collected, logged and decoded.
#pragma once

#include <sys/types.h>

#include <string>

// A started command: its process (also its process group's id), the reading ends of
// its two output pipes, and a descriptor that becomes readable when it exits (-1
// where the kernel has none).
struct running_command {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
    int exit_fd = -1;
    // A stream is read no more once it has ended; its descriptor is closed only when
    // the command is done, after the companion thread has been joined.
    bool out_ended = false;
    bool err_ended = false;
};

// Starts the command; false when it could not be started (nothing is left open).
bool start_command(const std::string& command, running_command& child);
// Whether the command has ended, without collecting its status.
bool has_exited(const running_command& child);
// Closes the pipes, collects the status as pclose would and logs it. Returns the exit
// code, or -1 when the command did not exit or its status was lost.
int finish_command(running_command& child, const std::string& command);
// Waits until no process of the command's group is left (after finish_command, which
// collects the leader), sending SIGTERM once to what is still there after a grace
// period; a termination signal ends the wait early. Logs how it ended.
void wait_for_process_group(pid_t group);
