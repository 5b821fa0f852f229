// The command line: the interactive run takes no options; --unattended and the
// options that shape it, --help and --version in the usual GNU form. Parsing never
// runs anything; a usage error is one line on standard error and status 2.
#pragma once

#include <optional>

#include "frontends/unattended.hpp"

// The status of a usage error, in either mode.
inline constexpr int USAGE_ERROR_STATUS = 2;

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
