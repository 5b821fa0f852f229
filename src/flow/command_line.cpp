// The command line: GNU long options through getopt_long, the checks of what makes
// sense together, and the help and version texts.
#include "flow/command_line.hpp"

#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "build_info.hpp"
#include "common/i18n.hpp"
#include "runtime/run_settings.hpp"

namespace {

enum option_code {
    OPT_HELP = 'h',
    OPT_VERSION = 0x100,
    OPT_UNATTENDED,
    OPT_ACCEPT_X_RESTART,
    OPT_NO_PACKAGES,
    OPT_REMOVE,
    OPT_REBOOT,
    OPT_BUSY_WAIT,
    OPT_ALLOW_DOWNGRADE,
};

constexpr option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {"unattended", no_argument, nullptr, OPT_UNATTENDED},
    {"accept-x-restart", no_argument, nullptr, OPT_ACCEPT_X_RESTART},
    {"no-packages", no_argument, nullptr, OPT_NO_PACKAGES},
    {"remove", no_argument, nullptr, OPT_REMOVE},
    {"reboot", no_argument, nullptr, OPT_REBOOT},
    {"busy-wait", required_argument, nullptr, OPT_BUSY_WAIT},
    {"allow-downgrade", no_argument, nullptr, OPT_ALLOW_DOWNGRADE},
    {nullptr, 0, nullptr, 0},
};

// The name the messages give the program: the last part of argv[0].
const char* program_name(const char* argv0) {
    const char* slash = std::strrchr(argv0, '/');
    return slash != nullptr ? slash + 1 : argv0;
}

// The one line of a usage error. The format is a translated literal with the
// program's name and one word of the command line.
command_line usage_error(const char* argv0, const char* format, const char* word) {
    std::fprintf(stderr, format, program_name(argv0), word);
    std::fputc('\n', stderr);
    return command_line{command_line::USAGE_ERROR, std::nullopt};
}

// What the options gave, before their combinations are checked.
struct given_options {
    bool help = false;
    bool version = false;
    bool unattended = false;
    unattended_options options;
    const char* needs_unattended = nullptr;  // the first option that needs --unattended
};

// The scan of the options and arguments into `given`; the usage error of an unknown
// option or of an argument, or nothing when the scan went through.
std::optional<command_line> scan_options(int argc, char** argv, given_options& given) {
    auto unattended_option = [&](bool& flag, const char* name) {
        flag = true;
        if (given.needs_unattended == nullptr) given.needs_unattended = name;
    };

    opterr = 0;  // the messages are ours, one line each
    optind = 0;  // a full restart of getopt's scan
    for (;;) {
        int code = getopt_long(argc, argv, "+h", LONG_OPTIONS, nullptr);
        if (code == -1) break;
        switch (code) {
            case OPT_HELP:
                given.help = true;
                break;
            case OPT_VERSION:
                given.version = true;
                break;
            case OPT_UNATTENDED:
                given.unattended = true;
                break;
            case OPT_ACCEPT_X_RESTART:
                unattended_option(given.options.accept_x_restart, "--accept-x-restart");
                break;
            case OPT_NO_PACKAGES:
                unattended_option(given.options.no_packages, "--no-packages");
                break;
            case OPT_REMOVE:
                unattended_option(given.options.remove, "--remove");
                break;
            case OPT_REBOOT:
                unattended_option(given.options.reboot, "--reboot");
                break;
            case OPT_BUSY_WAIT: {
                bool named = false;
                unattended_option(named, "--busy-wait");
                // Seconds, at most a day: digits only.
                std::string value = optarg != nullptr ? optarg : "";
                if (value.empty() || value.size() > 5 ||
                    value.find_first_not_of("0123456789") != std::string::npos ||
                    std::stoi(value) > 86400) {
                    const char* format =
                        // TRANSLATORS: a line on the terminal, not in a dialog.
                        _("%s: --busy-wait needs a number of seconds up to 86400, not '%s' (see "
                          "--help)");
                    return usage_error(argv[0], format, value.c_str());
                }
                given.options.busy_wait_seconds = std::stoi(value);
                break;
            }
            case OPT_ALLOW_DOWNGRADE:
                unattended_option(given.options.allow_downgrade, "--allow-downgrade");
                break;
            default: {
                // An unknown or ambiguous option, or one given a value: a long one
                // as the user wrote it, a short one as "-x". (A long option always
                // moves optind on; a short one may be inside a group like "-xh".)
                char short_option[] = {'-', static_cast<char>(optopt), '\0'};
                const char* last = argv[optind - 1];
                const char* word = std::strncmp(last, "--", 2) == 0 ? last : short_option;
                // TRANSLATORS: a line on the terminal, not in a dialog.
                return usage_error(argv[0], _("%s: unrecognized option '%s' (see --help)"), word);
            }
        }
    }
    if (optind < argc)
        // TRANSLATORS: a line on the terminal, not in a dialog.
        return usage_error(argv[0], _("%s: unexpected argument '%s' (see --help)"), argv[optind]);
    return std::nullopt;
}

// What start-up does with the options given: --help and --version before the run,
// the unattended options only with --unattended and not all of them together.
command_line decide(const char* argv0, const given_options& given) {
    if (given.help) return command_line{command_line::HELP, std::nullopt};
    if (given.version) return command_line{command_line::VERSION, std::nullopt};
    if (!given.unattended) {
        if (given.needs_unattended != nullptr)
            // TRANSLATORS: a line on the terminal, not in a dialog.
            return usage_error(argv0, _("%s: %s works only with --unattended (see --help)"),
                               given.needs_unattended);
        return command_line{};
    }
    if (given.options.remove && given.options.no_packages)
        // TRANSLATORS: a line on the terminal, not in a dialog.
        return usage_error(argv0, _("%s: %s cannot be combined with --remove (see --help)"),
                           "--no-packages");
    return command_line{command_line::RUN, given.options};
}

}  // namespace

command_line parse_command_line(int argc, char** argv) {
    given_options given;
    if (std::optional<command_line> error = scan_options(argc, argv, given)) return *error;
    return decide(argv[0], given);
}

void print_help(const char* argv0) {
    // TRANSLATORS: a line on the terminal, not in a dialog. Keep every line within 80
    // columns with the program's name and the log's path (34 columns) filled in.
    std::printf(_("Usage: %s [OPTION]...\n"
                  "Install, upgrade or remove Quorvex Tools on this virtual machine.\n"
                  "Without options the installer asks its questions on the terminal.\n"
                  "\n"
                  "      --unattended        run without a screen and without questions,\n"
                  "                          one line per step on standard output\n"
                  "      --accept-x-restart  go on while an X server runs (it may be restarted)\n"
                  "      --no-packages       never install missing distribution packages:\n"
                  "                          fail and name them instead\n"
                  "      --remove            remove the installed tools\n"
                  "      --reboot            restart the virtual machine when the run needs it\n"
                  "  -h, --help              show this help and exit\n"
                  "      --version           show the version and exit\n"
                  "\n"
                  "The options --accept-x-restart, --no-packages, --remove and --reboot work\n"
                  "only with --unattended.\n"
                  "The install log is %s.\n"
                  "\n"
                  "Exit status of an unattended run:\n"
                  "  0  done\n"
                  "  1  failed (the reason on standard error, the details in the log)\n"
                  "  2  usage error\n"
                  "  3  done; the virtual machine must be restarted to finish\n"
                  "  4  nothing to do: this version is already installed, or there is\n"
                  "     nothing to remove\n"
                  "  5  busy: another installer or the package manager is running;\n"
                  "     try again later\n"),
                program_name(argv0), DEFAULT_LOG_PATH);
    // TRANSLATORS: a line on the terminal, not in a dialog.
    std::printf(_("\n"
                  "With --unattended, --busy-wait=SECONDS waits up to SECONDS (default %d) for\n"
                  "another package manager to finish before the run ends with status 5.\n"),
                DEFAULT_BUSY_WAIT_SECONDS);
    std::printf("\n%s\n",
                // TRANSLATORS: a line on the terminal, not in a dialog.
                _("An unattended run does not install this version over a newer one that is\n"
                  "installed (it fails instead) unless --allow-downgrade is given; the\n"
                  "interactive installer offers it as an upgrade."));
}

void print_version(const char* argv0) {
    std::printf("%s (%s) %s\n%s\n", program_name(argv0), PRODUCT_NAME, INSTALLER_VERSION,
                VENDOR_NOTICE);
}
