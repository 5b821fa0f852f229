// The command line: the interactive run takes no options; --unattended and the
// options that shape it, --help and --version in the usual GNU form. Parsing never
// runs anything; a usage error is one line on standard error and status 2.
#pragma once

#include <optional>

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
};

// The parsed command line: what start-up does next.
struct command_line {
    enum { RUN, HELP, VERSION, USAGE_ERROR } what = RUN;
    // Set for an unattended run; unset for the interactive one.
    std::optional<unattended_options> unattended;
};

// Parses argv after the locale is set (the usage error is translated and written to
// standard error here). argv[0] names the program in the messages.
command_line parse_command_line(int argc, char** argv);

// The help text and the version text, on standard output.
void print_help(const char* argv0);
void print_version(const char* argv0);
