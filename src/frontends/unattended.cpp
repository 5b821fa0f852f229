// The unattended frontend's answers and its plain lines: translated texts, one line
// per step on standard output, errors through the exit path (on standard error, as
// no screen is up), never a question.
#include "frontends/unattended.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "build_info.hpp"
#include "common/format.hpp"
#include "common/i18n.hpp"
#include "prereq/package_list.hpp"
#include "prereq/package_states.hpp"
#include "prereq/packages.hpp"
#include "runtime/exit_path.hpp"

namespace {

unattended_options options;
// Whether the run offered a restart.
bool reboot_offered = false;

// The lines of one action, each a whole sentence.
struct action_lines {
    const char* starting;  // the operation starts
    const char* done;      // the operation succeeded
};

constexpr action_lines INSTALL_LINES = {
    // TRANSLATORS: a line on the terminal, not in a dialog.
    N_("Installing Quorvex Tools."),
    // TRANSLATORS: a line on the terminal, not in a dialog.
    N_("Quorvex Tools installed."),
};
constexpr action_lines UPGRADE_LINES = {
    // TRANSLATORS: a line on the terminal, not in a dialog.
    N_("Upgrading Quorvex Tools."),
    // TRANSLATORS: a line on the terminal, not in a dialog.
    N_("Quorvex Tools upgraded."),
};
constexpr action_lines REMOVE_LINES = {
    // TRANSLATORS: a line on the terminal, not in a dialog.
    N_("Removing Quorvex Tools."),
    // TRANSLATORS: a line on the terminal, not in a dialog.
    N_("Quorvex Tools removed."),
};

const action_lines& lines_of(int action) {
    if (action == ACTION_UPGRADE) return UPGRADE_LINES;
    if (action == ACTION_REMOVE) return REMOVE_LINES;
    return INSTALL_LINES;
}

// `text` fit for a plain line: control characters (escape sequences from a script's
// output among them) become '?', line breaks blanks.
std::string plain(std::string text) {
    for (char& c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '\n' || c == '\t')
            c = ' ';
        else if (byte < 0x20 || byte == 0x7f)
            c = '?';
    }
    return text;
}

void say_line(const std::string& text) {
    std::fputs(plain(text).c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The run needs no terminal: it is the explicit way to run without one.
bool can_run() { return true; }

int locked_status() { return UNATTENDED_BUSY; }

// Nothing to bring up: the lines go to standard output as they come.
void start() {}

int end_status(bool reboot_started) {
    if (!reboot_offered || reboot_started) return UNATTENDED_DONE;
    if (options.reboot)
        // TRANSLATORS: a line on the terminal, not in a dialog.
        std::fprintf(stderr, "%s\n", _("The restart of the virtual machine could not be started."));
    return UNATTENDED_REBOOT_NEEDED;
}

// In place of the welcome page there is nothing to agree to.
void welcome() {}

int action_up_front() { return options.remove ? ACTION_REMOVE : ACTION_UPGRADE; }

void nothing_to_do(int action) {
    if (action == ACTION_REMOVE)
        // TRANSLATORS: a line on the terminal, not in a dialog.
        say_line(_("Quorvex Tools is not installed: nothing to remove."));
    else
        // TRANSLATORS: a line on the terminal, not in a dialog.
        say_line(format_bounded(_("Quorvex Tools %s is already installed: nothing to do."),
                                INSTALLER_VERSION));
    exit_installer(UNATTENDED_NOTHING_TO_DO);
}

int choose_action() { return action_up_front(); }

void newer_installed(const std::string& installed) {
    if (options.allow_downgrade) return;
    fail_and_exit(UNATTENDED_FAILED,
                  // TRANSLATORS: a line on the terminal, not in a dialog; the first %s is
                  // the installed version, the second this package's.
                  _("Quorvex Tools %s is installed, which is newer than this package's %s: the "
                    "unattended installer does not downgrade it unless --allow-downgrade is "
                    "given. The interactive installer offers the downgrade as an upgrade."),
                  plain(installed).c_str(), INSTALLER_VERSION);
}

// The checks' own lines say how they went.
void checking(bool) {}

void requirements_met() {
    // TRANSLATORS: a line on the terminal, not in a dialog.
    say_line(_("The system meets the requirements."));
}

void xserver(int present, int) {
    if (!present) {
        // TRANSLATORS: a line on the terminal, not in a dialog.
        say_line(_("No X server is running."));
        return;
    }
    if (!options.accept_x_restart) {
        fail_and_exit(UNATTENDED_FAILED, "%s",
                      // TRANSLATORS: a line on the terminal, not in a dialog.
                      _("An X server is running, and the operation may restart it, which may "
                        "cause data loss. Save your data, close all running applications and run "
                        "the installer again with --accept-x-restart."));
    }
    // TRANSLATORS: a line on the terminal, not in a dialog.
    say_line(_("An X server is running; going on, as --accept-x-restart allows its restart."));
}

void no_packages_needed() {
    // TRANSLATORS: a line on the terminal, not in a dialog.
    say_line(_("No distribution packages need to be installed."));
}

void install_packages(const std::string& list) {
    std::string names = plain(package_names(list));
    if (options.no_packages) {
        fail_and_exit(UNATTENDED_FAILED,
                      // TRANSLATORS: a line on the terminal, not in a dialog.
                      _("These distribution packages are missing, and --no-packages forbids "
                        "installing them: %s"),
                      names.c_str());
    }
    // TRANSLATORS: a line on the terminal, not in a dialog.
    say_line(format_bounded(_("Installing the missing distribution packages: %s"), names.c_str()));
}

// How long one run of the installation waits for another package manager at most:
// between two runs the run says that it waits, so a line comes at most once a minute.
constexpr int LOCK_WAIT_SECONDS = 60;

// The end of the wait for another package manager, set by the first run.
time_t busy_deadline = 0;
time_t run_started = 0;

int lock_wait() {
    run_started = time(nullptr);
    if (busy_deadline == 0) busy_deadline = run_started + options.busy_wait_seconds;
    return static_cast<int>(std::clamp<time_t>(busy_deadline - run_started, 0, LOCK_WAIT_SECONDS));
}

void busy(int, const std::optional<pm_state>& holder) {
    const time_t now = time(nullptr);
    if (now >= busy_deadline) fail_and_exit(UNATTENDED_BUSY, "%s", still_busy_text(holder).c_str());
    say_line(busy_wait_line(holder, static_cast<int>((busy_deadline - now + 59) / 60)));
    // A manager that cannot wait itself answered at once: the minute is made up here.
    time_t pause = std::min<time_t>(busy_deadline - now,
                                    std::max<time_t>(0, LOCK_WAIT_SECONDS - (now - run_started)));
    if (pause > 0) sleep(static_cast<unsigned>(pause));
}

void packages_blocked(const package_state_report& report) {
    fail_and_exit(report.restart_needed ? UNATTENDED_REBOOT_NEEDED : UNATTENDED_FAILED, "%s",
                  report.text.c_str());
}

void operation_start(int action) { say_line(_(lines_of(action).starting)); }

void operation_end(int) {}

void recommend(const std::string& list) {
    std::string names = package_names(list);
    // TRANSLATORS: a line on the terminal, not in a dialog.
    say_line(format_bounded(_("Recommended distribution packages: %s"), names.c_str()));
}

int completion(int action, int reboot_offer) {
    say_line(_(lines_of(action).done));
    reboot_offered = reboot_offer != 0;
    if (!reboot_offered) {
        // TRANSLATORS: a line on the terminal, not in a dialog.
        say_line(_("No restart is needed."));
        return 0;
    }
    if (options.reboot) {
        // TRANSLATORS: a line on the terminal, not in a dialog.
        say_line(_("Restarting the virtual machine."));
        return 1;
    }
    // TRANSLATORS: a line on the terminal, not in a dialog.
    say_line(_("The virtual machine must be restarted to finish."));
    return 0;
}

constexpr frontend UNATTENDED_FRONTEND = {
    .can_run = can_run,
    .locked_status = locked_status,
    .start = start,
    .end_status = end_status,
    .welcome = welcome,
    .action_up_front = action_up_front,
    .nothing_to_do = nothing_to_do,
    .newer_installed = newer_installed,
    .choose_action = choose_action,
    .checking = checking,
    .requirements_met = requirements_met,
    .xserver = xserver,
    .no_packages_needed = no_packages_needed,
    .install_packages = install_packages,
    .progress = nullptr,  // nothing turns without a screen
    .lock_wait = lock_wait,
    .busy = busy,
    .packages_blocked = packages_blocked,
    .operation_start = operation_start,
    .operation_end = operation_end,
    .recommend = recommend,
    .completion = completion,
};

}  // namespace

const frontend& unattended_frontend(const unattended_options& given) {
    options = given;
    return UNATTENDED_FRONTEND;
}
