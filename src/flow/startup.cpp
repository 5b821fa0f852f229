// The program's entry and its normal end: the environment, package root, locale and
// text domain, the package's layout and ownership, the terminal check and the
// one-at-a-time lock, signals, settings and the log, the start entry, the screen,
// console log level and backdrop; then the run, the teardown and the optional reboot.
#include <sys/ioctl.h>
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
#include "dialogs/dialogs.hpp"
#include "flow/command_line.hpp"
#include "flow/flow.hpp"
#include "flow/installation.hpp"
#include "flow/unattended.hpp"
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

constexpr int MIN_COLUMNS = 80;
constexpr int MIN_ROWS = 24;

// Every page waits for an answer typed on the terminal it is drawn on: without one,
// or on one too small for the dialogs, nothing could be agreed to. Says why on
// standard error and answers false.
bool terminal_usable() {
    if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
        // TRANSLATORS: a line on the terminal, not in a dialog.
        std::fprintf(stderr, "%s\n", _("The installer must be run in a terminal."));
        return false;
    }
    // A terminal that does not know its size (0 x 0, as some serial consoles report)
    // is drawn at the terminal library's default of 80 x 24.
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col != 0 && size.ws_row != 0 &&
        (size.ws_col < MIN_COLUMNS || size.ws_row < MIN_ROWS)) {
        std::fprintf(stderr, "%s\n",
                     // TRANSLATORS: a line on the terminal, not in a dialog.
                     _("The terminal is too small for the installer: it needs at least 80 "
                       "columns and 24 rows."));
        return false;
    }
    return true;
}

void show_backdrop() {
    std::string root_text = format_bounded(_("%s Installer - %s"), PRODUCT_NAME, VENDOR_NOTICE);
    screen_backdrop(root_text.c_str(),
                    _("  <Tab> to switch between elements  |  <Space> to select"));
}

// True when the reboot command succeeded.
bool reboot_machine() {
    log_write("Guest OS is going to reboot.\n");
    if (std::system("/sbin/shutdown -r 0") == 0) return true;
    log_write("Error: reboot can not be invoked.\n");
    return false;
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
            return UNATTENDED_USAGE;
        case command_line::HELP:
            print_help(argv[0]);
            return 0;
        case command_line::VERSION:
            print_version(argv[0]);
            return 0;
        case command_line::RUN:
            break;
    }
    if (options.unattended) unattended = &*options.unattended;

    // Nothing of the package runs unless its folder is one.
    if (!package_layout_present(*root)) return 1;
    if (chdir(root->c_str()) != 0) {
        std::fputs("Failed to chdir\n", stderr);
        return 1;
    }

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
    if (!package_root_trusted(*root)) return 1;

    // Nothing has run or changed yet when either of these ends the program. The
    // unattended run needs no terminal; it is the explicit way to run without one.
    if (unattended == nullptr && !terminal_usable()) return 1;
    switch (instance_lock_take()) {
        case lock_result::TAKEN:
            break;
        case lock_result::BUSY: {
            std::string text =
                // TRANSLATORS: a line on the terminal, not in a dialog.
                format_bounded(_("Another %s installer is already running."), PRODUCT_NAME);
            std::fprintf(stderr, "%s\n", text.c_str());
            return unattended != nullptr ? UNATTENDED_BUSY : 1;
        }
        case lock_result::FAILED:
            // TRANSLATORS: a line on the terminal, not in a dialog; the first %s is a
            // path, the second the system's reason.
            std::fprintf(stderr,
                         _("The installer cannot take its lock %s (%s), so it cannot "
                           "make sure that it runs alone.\n"),
                         instance_lock_path(), std::strerror(errno));
            return 1;
    }
    signals_install();

    apply_default_settings();
    if (!install_log_writable()) {
        // TRANSLATORS: a line on the terminal, not in a dialog; the first %s is a path,
        // the second the system's reason.
        std::fprintf(stderr,
                     _("The install log %s cannot be written (%s). The installer stops "
                       "before changing anything.\n"),
                     setting_text(log_path), std::strerror(errno));
        return 1;
    }
    log_write("\n\n%s %s Installer started.\n", PRODUCT_NAME, INSTALLER_VERSION);

    // The unattended run keeps the level low too: its log entries are the same, and
    // started on the console its lines are not broken up by kernel messages.
    // The interactive run lowers it once the terminal has proven usable: a terminal
    // the terminal library cannot drive ends the run before anything changed.
    if (unattended == nullptr) {
        without_home_terminfo(screen_start);
        console_level_lower();
        show_backdrop();
    } else {
        console_level_lower();
    }

    int reboot = run_installation();

    run_teardown();
    // A signal that came as the last dialog closed still ends the run, without reboot.
    exit_if_signalled();
    // The reboot command gets the signals as they were when the program started.
    signals_release();
    bool rebooted = reboot == 1 && reboot_machine();
    return unattended != nullptr ? unattended_status(rebooted) : 0;
}
