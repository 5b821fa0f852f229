// The program's entry and its normal end: package root, locale and text domain, the
// terminal check and the one-at-a-time lock, signals, settings, the start entry,
// console log level, the screen and its backdrop; then the run, the teardown and the
// optional reboot.
#include <libgen.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// True when the reboot command succeeded. "now" rather than "0": systemd's shutdown
// takes a number of minutes as a scheduled shutdown, which needs D-Bus, and without
// it refuses; "now" restarts at once on every init system.
bool reboot_machine() {
    log_write("Guest OS is going to reboot.\n");
    if (std::system("/sbin/shutdown -r now") == 0) return true;
    log_write("Error: reboot can not be invoked.\n");
    return false;
}

}  // namespace

int installer_main(int argc, char** argv) {
    std::string program_path = resolve_program_path(argv[0]);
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
        return 1;
    }

    std::setlocale(LC_ALL, "");
    bindtextdomain(TEXT_DOMAIN, resources.c_str());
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

    // Every step of a run needs root. Without it nothing is done at all: no log
    // entry (the log could not be written), no change of the console log level, no
    // script; the reason goes to standard error, translated.
    if (geteuid() != 0) {
        // TRANSLATORS: a line on the terminal, not in a dialog.
        std::fprintf(stderr, _("The %s installer must be run as root.\n"), PRODUCT_NAME);
        return 1;
    }

    // Nothing has run or changed yet when either of these ends the program. The
    // unattended run needs no terminal; it is the explicit way to run without one.
    if (unattended == nullptr && !terminal_usable()) return 1;
    if (!instance_lock_take()) {
        std::string text =
            // TRANSLATORS: a line on the terminal, not in a dialog.
            format_bounded(_("Another %s installer is already running."), PRODUCT_NAME);
        std::fprintf(stderr, "%s\n", text.c_str());
        return unattended != nullptr ? UNATTENDED_BUSY : 1;
    }
    signals_install();

    apply_default_settings();
    log_write("\n\n%s %s Installer started.\n", PRODUCT_NAME, INSTALLER_VERSION);

    // The unattended run keeps the level low too: its log entries are the same, and
    // started on the console its lines are not broken up by kernel messages.
    console_level_lower();
    if (unattended == nullptr) {
        screen_start();
        show_backdrop();
    }

    int reboot = run_installation();

    run_teardown();
    // A signal that came as the last dialog closed still ends the run, without reboot.
    exit_if_signalled();
    // The reboot command gets the signals as they were when the program started.
    signals_release();
    bool rebooted = reboot == 1 && reboot_machine();
    // The user chose Reboot and the screen is gone: say that nothing restarted, so
    // that the run is not taken for finished. (The unattended run says it itself.)
    if (reboot == 1 && !rebooted && unattended == nullptr)
        std::fprintf(stderr, "%s\n",
                     // TRANSLATORS: a line on the terminal, not in a dialog.
                     _("The virtual machine was not restarted. Restart it to finish."));
    return unattended != nullptr ? unattended_status(rebooted) : 0;
}
