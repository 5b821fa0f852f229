// The unattended frontend: the run without a screen and without questions. Each
// answer comes from the command line's options, each step is a plain line on
// standard output, and the exit status says how the run ended.
#pragma once

#include "frontends/frontend.hpp"

// What --busy-wait is without a value: half an hour, which a first-boot upgrade of a
// guest installed from an older image takes on a slow mirror.
inline constexpr int DEFAULT_BUSY_WAIT_SECONDS = 1800;

// What the options ask for an unattended run.
struct unattended_options {
    bool accept_x_restart = false;  // go on while an X server runs
    bool no_packages = false;       // never install missing distribution packages
    bool remove = false;            // remove the installed tools
    bool reboot = false;            // restart the machine when the run needs it
    // How long to wait for another package manager to finish: long enough for the
    // automatic upgrade that a guest's first boot often starts.
    int busy_wait_seconds = DEFAULT_BUSY_WAIT_SECONDS;
    bool allow_downgrade = false;   // install over a newer installed version
};

// The exit statuses of an unattended run (2 is the usage error's, as for any run).
inline constexpr int UNATTENDED_DONE = 0;
inline constexpr int UNATTENDED_FAILED = 1;
inline constexpr int UNATTENDED_REBOOT_NEEDED = 3;
inline constexpr int UNATTENDED_NOTHING_TO_DO = 4;
inline constexpr int UNATTENDED_BUSY = 5;

// The frontend answering from `options`, kept for the whole run.
const frontend& unattended_frontend(const unattended_options& options);
