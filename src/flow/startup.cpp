// The program's entry and its normal end: package root, locale and text domain, the
// command line and the frontend it asks for, the root and lock checks, signals,
// settings, the start entry, the console log level and the frontend's start; then
// the run, the teardown and the optional reboot.
#include "flow/startup.hpp"

#include <libgen.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "build_info.hpp"
#include "common/format.hpp"
#include "common/i18n.hpp"
#include "flow/command_line.hpp"
#include "flow/installation.hpp"
#include "frontends/dialog.hpp"
#include "frontends/frontend.hpp"
#include "frontends/unattended.hpp"
#include "runtime/console_level.hpp"
#include "runtime/exit_path.hpp"
#include "runtime/install_log.hpp"
#include "runtime/instance_lock.hpp"
#include "runtime/run_settings.hpp"
#include "runtime/signals.hpp"

namespace {

// The canonical absolute path of argv[0], or argv[0] unchanged when it does not
// resolve.
std::string resolve_program_path(const char* argv0) {
    char resolved[PATH_MAX];
    if (realpath(argv0, resolved) != nullptr) return resolved;
    return argv0;
}

// Makes the package root (the folder above the executable's) the working directory
// and takes the locale from the environment with the package's catalogues. Says why
// on standard error and answers false when the root cannot be entered.
bool enter_package_root(const char* argv0) {
    std::string program_path = resolve_program_path(argv0);
    std::vector<char> dir_buffer(program_path.begin(), program_path.end());
    dir_buffer.push_back('\0');
    std::string executable_dir = dirname(dir_buffer.data());

    // Bound as an absolute path: a relative "<dir>/../resources" would be resolved
    // from the package root once the working directory has changed, one level too high.
    std::string resources = format_bounded("%s/../resources", executable_dir.c_str());
    if (resources.front() != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) != nullptr)
            resources = format_bounded("%s/%s", cwd, resources.c_str());
    }
    if (chdir(executable_dir.c_str()) != 0 || chdir("..") != 0) {
        std::fputs("Failed to chdir\n", stderr);
        return false;
    }

    std::setlocale(LC_ALL, "");
    bindtextdomain(TEXT_DOMAIN, resources.c_str());
    textdomain(TEXT_DOMAIN);
    return true;
}

// True when the reboot command succeeded.
bool reboot_machine() {
    log_write("Guest OS is going to reboot.\n");
    if (std::system("/sbin/shutdown -r 0") == 0) return true;
    log_write("Error: reboot can not be invoked.\n");
    return false;
}

// The checks made before anything has changed: root, the frontend's own, the
// instance lock. The status to end with, or nothing when the run may start.
std::optional<int> refusal(const frontend& user) {
    // Every step of a run needs root. Without it nothing is done at all: no log
    // entry (the log could not be written), no change of the console log level, no
    // script; the reason goes to standard error, translated.
    if (geteuid() != 0) {
        // TRANSLATORS: a line on the terminal, not in a dialog.
        std::fprintf(stderr, _("The %s installer must be run as root.\n"), PRODUCT_NAME);
        return 1;
    }

    // Nothing has run or changed yet when either of these ends the program.
    if (!user.can_run()) return 1;
    if (!instance_lock_take()) {
        std::string text =
            // TRANSLATORS: a line on the terminal, not in a dialog.
            format_bounded(_("Another %s installer is already running."), PRODUCT_NAME);
        std::fprintf(stderr, "%s\n", text.c_str());
        return user.locked_status();
    }
    return std::nullopt;
}

// The run's beginning: signals, settings, the start entry, the console log level
// lowered and the frontend brought up.
void begin_run(const frontend& user) {
    signals_install();

    apply_default_settings();
    log_write("\n\n%s %s Installer started.\n", PRODUCT_NAME, INSTALLER_VERSION);

    // Every run keeps the level low: its log entries are the same, and a run without
    // a screen started on the console gets its lines not broken up by kernel messages.
    console_level_lower();
    user.start();
}

// The normal end: the run taken down, then the reboot when it was chosen. Returns the
// exit status.
int end_run(const frontend& user, bool reboot_chosen) {
    run_teardown();
    // A signal that came as the last dialog closed still ends the run, without reboot.
    exit_if_signalled();
    // The reboot command gets the signals as they were when the program started.
    signals_release();
    bool reboot_started = reboot_chosen && reboot_machine();
    return user.end_status(reboot_started);
}

// One run with `user` answering, from the checks that nothing has changed before to
// the normal end. Returns the exit status.
int run_with(const frontend& user) {
    if (std::optional<int> status = refusal(user)) return *status;
    begin_run(user);
    bool reboot_chosen = run_installation(user);
    return end_run(user, reboot_chosen);
}

}  // namespace

int installer_main(int argc, char** argv) {
    if (!enter_package_root(argv[0])) return 1;

    // Nothing has run or changed before the command line is accepted.
    command_line options = parse_command_line(argc, argv);
    switch (options.what) {
        case command_line::USAGE_ERROR:
            return USAGE_ERROR_STATUS;
        case command_line::HELP:
            print_help(argv[0]);
            return 0;
        case command_line::VERSION:
            print_version(argv[0]);
            return 0;
        case command_line::RUN:
            break;
    }
    // The one place that knows which mode runs.
    return run_with(options.unattended ? unattended_frontend(*options.unattended)
                                       : dialog_frontend());
}
