// The program's entry and its normal end: the environment, package root, locale and
// text domain, the command line and the frontend it asks for, the package's layout,
// the root, open-files, ownership, lock and log checks, signals, settings, the start
// entry, the frontend's start and the console log level; then the run, the teardown
// and the optional reboot.
#include "flow/startup.hpp"

#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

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
#include "runtime/package_root.hpp"
#include "runtime/resource_limits.hpp"
#include "runtime/run_settings.hpp"
#include "runtime/script_environment.hpp"
#include "runtime/signals.hpp"

namespace {

// True when the reboot command succeeded. "now" rather than "0": systemd's shutdown
// takes a number of minutes as a scheduled shutdown, which needs D-Bus, and without
// it refuses; "now" restarts at once on every init system.
bool reboot_machine() {
    log_write("Guest OS is going to reboot.\n");
    if (std::system("/sbin/shutdown -r now") == 0) return true;
    log_write("Error: reboot can not be invoked.\n");
    return false;
}

// The checks made before anything has changed: root, the open files, the package's
// owners and modes, the frontend's own, the instance lock, the log. The status to end
// with, or nothing when the run may start.
std::optional<int> refusal(const frontend& user, const std::string& root) {
    // Every step of a run needs root. Without it nothing is done at all: no log
    // entry (the log could not be written), no change of the console log level, no
    // script; the reason goes to standard error, translated.
    if (geteuid() != 0) {
        // TRANSLATORS: a line on the terminal, not in a dialog.
        std::fprintf(stderr, _("The %s installer must be run as root.\n"), PRODUCT_NAME);
        return 1;
    }
    if (!descriptor_limit_enough()) return 1;
    // Root runs the package's scripts only when no other user can have changed them.
    if (!package_root_trusted(root)) return 1;

    // Nothing has run or changed yet when any of these ends the program.
    if (!user.can_run()) return 1;
    switch (instance_lock_take()) {
        case lock_result::TAKEN:
            break;
        case lock_result::BUSY: {
            std::string text =
                // TRANSLATORS: a line on the terminal, not in a dialog.
                format_bounded(_("Another %s installer is already running."), PRODUCT_NAME);
            std::fprintf(stderr, "%s\n", text.c_str());
            return user.locked_status();
        }
        case lock_result::FAILED:
            std::fprintf(stderr,
                         // TRANSLATORS: a line on the terminal, not in a dialog; the first %s is a
                         // path, the second the system's reason.
                         _("The installer cannot take its lock %s (%s), so it cannot make sure "
                           "that it runs alone.\n"),
                         instance_lock_path(), std::strerror(errno));
            return 1;
    }
    apply_default_settings();
    if (!install_log_writable()) {
        std::fprintf(stderr,
                     // TRANSLATORS: a line on the terminal, not in a dialog; the first %s is a
                     // path, the second the system's reason.
                     _("The install log %s cannot be written (%s). The installer stops before "
                       "changing anything.\n"),
                     setting_text(log_path), std::strerror(errno));
        return 1;
    }
    return std::nullopt;
}

// The run's beginning: signals, settings, the start entry, the frontend brought up and
// the console log level lowered.
void begin_run(const frontend& user) {
    signals_install();

    apply_default_settings();
    log_write("\n\n%s %s Installer started.\n", PRODUCT_NAME, INSTALLER_VERSION);

    // Every run keeps the level low: its log entries are the same, and a run without
    // a screen started on the console gets its lines not broken up by kernel messages.
    // It is lowered once the frontend is up: a terminal that the terminal library
    // cannot drive ends the run before anything has changed.
    user.start();
    console_level_lower();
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
int run_with(const frontend& user, const std::string& root) {
    if (std::optional<int> status = refusal(user, root)) return *status;
    begin_run(user);
    bool reboot_chosen = run_installation(user);
    return end_run(user, reboot_chosen);
}

}  // namespace

int installer_main(int argc, char** argv) {
    // Before the locale is set: only language names choose a catalogue, and only
    // the system's terminfo describes the terminal.
    environment_sanitize();
    std::setlocale(LC_ALL, "");
    // The package root comes from the executable the kernel runs, never from argv[0].
    std::optional<std::string> root = package_root_of_executable();
    if (!root) return 1;
    bindtextdomain(TEXT_DOMAIN, (*root + "/resources").c_str());
    textdomain(TEXT_DOMAIN);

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
    // Nothing of the package runs unless its folder is one.
    if (!package_layout_present(*root)) return 1;
    if (chdir(root->c_str()) != 0) {
        std::fputs("Failed to chdir\n", stderr);
        return 1;
    }
    // The one place that knows which mode runs.
    return run_with(
        options.unattended ? unattended_frontend(*options.unattended) : dialog_frontend(), *root);
}
