// The unattended run's answers at the points where the interactive run asks, and its
// plain lines: translated texts, one line per step on standard output, errors through
// the exit path (on standard error while no screen is up), never a question.
#include "flow/unattended.hpp"

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "build_info.hpp"
#include "common/format.hpp"
#include "common/i18n.hpp"
#include "flow/installation.hpp"
#include "prereq/package_list.hpp"
#include "prereq/package_protocol.hpp"
#include "prereq/packages.hpp"
#include "runtime/exit_path.hpp"
#include "runtime/install_log.hpp"

const unattended_options* unattended = nullptr;

namespace {

// Pause between two runs of a busy package manager.
constexpr unsigned UNATTENDED_BUSY_PAUSE_SECONDS = 3;

// Where the installation records its version, beside the installed copy.
constexpr const char* INSTALLED_VERSION_FILE = "/usr/lib/quorvex-tools/VERSION";

// Whether the run offered a restart and whether the options let it happen.
int reboot_offered = 0;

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

// The names of a package list on one line: the bullets' text, comma-separated.
std::string package_names(std::string list) {
    package_list_to_bullets(list);
    std::string names;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find('\n', start);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(start, end - start);
        start = end + 1;
        std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        if (line.compare(first, 2, "- ") == 0 || line.compare(first, 2, "-\t") == 0) first += 2;
        std::size_t last = line.find_last_not_of(" \t\r");
        if (last < first) continue;
        if (!names.empty()) names += ", ";
        names += line.substr(first, last - first + 1);
    }
    return names;
}

// The version the installed tools recorded, "" when there is none.
std::string installed_version() {
    std::ifstream file(INSTALLED_VERSION_FILE);
    std::string line;
    if (!std::getline(file, line)) return "";
    std::size_t last = line.find_last_not_of(" \t\r");
    return last == std::string::npos ? "" : line.substr(0, last + 1);
}

// Whether an interrupted run of the install script left its staging folder beside
// the installation: then the tree may be half of one version and half of another, and
// only the install script, which finishes or rolls back such a run, can tell.
bool interrupted_run_left() {
    glob_t found{};
    bool left = false;
    if (glob(STAGING_PATTERN, GLOB_NOSORT, nullptr, &found) == 0) {
        for (std::size_t i = 0; i < found.gl_pathc && !left; ++i) {
            struct stat status {};
            left = lstat(found.gl_pathv[i], &status) == 0 && S_ISDIR(status.st_mode);
        }
    }
    globfree(&found);
    return left;
}

// Ends a run that has nothing to do: the reason in the log (English) and on
// standard output (translated).
[[noreturn]] void nothing_to_do(const char* log_entry, const std::string& text) {
    log_write("%s\n", log_entry);
    say_line(text);
    exit_installer(UNATTENDED_NOTHING_TO_DO);
}

}  // namespace

void unattended_requirements_met() {
    // TRANSLATORS: a line on the terminal, not in a dialog.
    if (unattended != nullptr) say_line(_("The system meets the requirements."));
}

void unattended_no_packages_needed() {
    // TRANSLATORS: a line on the terminal, not in a dialog.
    if (unattended != nullptr) say_line(_("No distribution packages need to be installed."));
}

void unattended_begin() {
    if (interrupted_run_left()) {
        log_write(
            "An interrupted run of the install script left its staging folder: the "
            "operation runs to finish it.\n");
        return;
    }
    if (!tools_installed()) {
        if (unattended->remove) {
            nothing_to_do("Quorvex Tools is not installed: nothing to remove.",
                          // TRANSLATORS: a line on the terminal, not in a dialog.
                          _("Quorvex Tools is not installed: nothing to remove."));
        }
        return;
    }
    const std::string installed = installed_version();
    if (!unattended->remove && !unattended->allow_downgrade && !installed.empty() &&
        strverscmp(installed.c_str(), INSTALLER_VERSION) > 0) {
        fail_and_exit(UNATTENDED_FAILED,
                      // TRANSLATORS: a line on the terminal, not in a dialog; the first %s
                      // is the installed version, the second this package's.
                      _("Quorvex Tools %s is installed, which is newer than this package's %s: "
                        "the unattended installer does not downgrade it unless "
                        "--allow-downgrade is given. The interactive installer offers the "
                        "downgrade as an upgrade."),
                      plain(installed).c_str(), INSTALLER_VERSION);
    }
    if (!unattended->remove && installed == INSTALLER_VERSION) {
        nothing_to_do("This version of Quorvex Tools is already installed: nothing to do.",
                      // TRANSLATORS: a line on the terminal, not in a dialog.
                      format_bounded(_("Quorvex Tools %s is already installed: nothing to do."),
                                     INSTALLER_VERSION));
    }
}

int unattended_choose_action() { return unattended->remove ? ACTION_REMOVE : ACTION_UPGRADE; }

bool unattended_finishes_removal() { return unattended != nullptr && unattended->remove; }

void unattended_xserver(int xserver) {
    if (!xserver) {
        // TRANSLATORS: a line on the terminal, not in a dialog.
        say_line(_("No X server is running."));
        return;
    }
    if (!unattended->accept_x_restart) {
        fail_and_exit(UNATTENDED_FAILED, "%s",
                      // TRANSLATORS: a line on the terminal, not in a dialog.
                      _("An X server is running, and the operation may restart it, which may "
                        "cause data loss. Save your data, close all running applications and run "
                        "the installer again with --accept-x-restart."));
    }
    // TRANSLATORS: a line on the terminal, not in a dialog.
    say_line(_("An X server is running; going on, as --accept-x-restart allows its restart."));
}

void unattended_install_packages(std::string list) {
    std::string names = plain(package_names(std::move(list)));
    if (unattended->no_packages) {
        fail_and_exit(UNATTENDED_FAILED,
                      // TRANSLATORS: a line on the terminal, not in a dialog.
                      _("These distribution packages are missing, and --no-packages forbids "
                        "installing them: %s"),
                      names.c_str());
    }
    // TRANSLATORS: a line on the terminal, not in a dialog.
    say_line(format_bounded(_("Installing the missing distribution packages: %s"), names.c_str()));
}

void unattended_busy_pause(int attempt) {
    // TRANSLATORS: a line on the terminal, not in a dialog.
    say_line(format_bounded(_("The package manager is busy; trying again in %u seconds (attempt "
                              "%d of %d)."),
                            UNATTENDED_BUSY_PAUSE_SECONDS, attempt + 1, PM_MAX_ATTEMPTS));
    sleep(UNATTENDED_BUSY_PAUSE_SECONDS);
}

void unattended_busy_exhausted() {
    fail_and_exit(UNATTENDED_BUSY,
                  // TRANSLATORS: a line on the terminal, not in a dialog.
                  _("The package manager was still busy after %d attempts: another instance of "
                    "package manager is running. Try again later."),
                  PM_MAX_ATTEMPTS);
}

void unattended_operation(int action_code) {
    if (action_code == ACTION_UPGRADE)
        // TRANSLATORS: a line on the terminal, not in a dialog.
        say_line(_("Upgrading Quorvex Tools."));
    else if (action_code == ACTION_REMOVE)
        // TRANSLATORS: a line on the terminal, not in a dialog.
        say_line(_("Removing Quorvex Tools."));
    else
        // TRANSLATORS: a line on the terminal, not in a dialog.
        say_line(_("Installing Quorvex Tools."));
}

void unattended_recommend(std::string list) {
    std::string names = package_names(std::move(list));
    // TRANSLATORS: a line on the terminal, not in a dialog.
    say_line(format_bounded(_("Recommended distribution packages: %s"), names.c_str()));
}

int unattended_completion(int action_code, int reboot_offer) {
    if (action_code == ACTION_UPGRADE)
        // TRANSLATORS: a line on the terminal, not in a dialog.
        say_line(_("Quorvex Tools upgraded."));
    else if (action_code == ACTION_REMOVE)
        // TRANSLATORS: a line on the terminal, not in a dialog.
        say_line(_("Quorvex Tools removed."));
    else
        // TRANSLATORS: a line on the terminal, not in a dialog.
        say_line(_("Quorvex Tools installed."));
    reboot_offered = reboot_offer != 0 ? 1 : 0;
    if (!reboot_offered) {
        // TRANSLATORS: a line on the terminal, not in a dialog.
        say_line(_("No restart is needed."));
        return 0;
    }
    if (unattended->reboot) {
        // TRANSLATORS: a line on the terminal, not in a dialog.
        say_line(_("Restarting the virtual machine."));
        return 1;
    }
    // TRANSLATORS: a line on the terminal, not in a dialog.
    say_line(_("The virtual machine must be restarted to finish."));
    return 0;
}

int unattended_status(bool rebooted) {
    if (!reboot_offered || rebooted) return UNATTENDED_DONE;
    if (unattended->reboot)
        // TRANSLATORS: a line on the terminal, not in a dialog.
        std::fprintf(stderr, "%s\n", _("The restart of the virtual machine could not be started."));
    return UNATTENDED_REBOOT_NEEDED;
}
