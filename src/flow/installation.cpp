// The body of one run: welcome, the choice between upgrade and removal when the
// tools are installed, the checks and prerequisites, the warning when an X server
// runs, the operation itself and the completion with its reboot offer. What the user
// sees and answers is the frontend's; the order of the steps and what they decide
// is here, the same for every frontend.
#include "flow/installation.hpp"

#include <glob.h>
#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <string>

#include "build_info.hpp"
#include "common/i18n.hpp"
#include "prereq/package_protocol.hpp"
#include "prereq/package_states.hpp"
#include "prereq/packages.hpp"
#include "prereq/system_checks.hpp"
#include "runtime/command_runner.hpp"
#include "runtime/exit_path.hpp"
#include "runtime/install_log.hpp"
#include "runtime/run_settings.hpp"

namespace {

// Whether an interrupted run of the install script left its staging folder beside
// the installed tree: then the tree may be half of one version and half of another,
// and only the install script, which finishes or rolls back such a run, can tell.
bool interrupted_run_left() {
    glob_t found{};
    bool left = false;
    if (glob(staging_pattern().c_str(), GLOB_NOSORT, nullptr, &found) == 0) {
        for (std::size_t i = 0; i < found.gl_pathc && !left; ++i) {
            struct stat status {};
            left = lstat(found.gl_pathv[i], &status) == 0 && S_ISDIR(status.st_mode);
        }
    }
    globfree(&found);
    return left;
}

// A run whose action was given up front ends when it has nothing to do: a removal
// that finds nothing installed, or the tools installed in this very version; never
// after an interrupted run of the install script, which the operation finishes. A
// newer version installed is the frontend's to allow.
void end_if_nothing_to_do(const frontend& user, bool interrupted) {
    int wanted = user.action_up_front();
    if (wanted == 0) return;
    if (interrupted) {
        log_write(
            "An interrupted run of the install script left its staging folder: the "
            "operation runs to finish it.\n");
        return;
    }
    const std::string installed = installed_version();
    if (wanted != ACTION_REMOVE && user.newer_installed != nullptr && !installed.empty() &&
        strverscmp(installed.c_str(), INSTALLER_VERSION) > 0)
        user.newer_installed(installed);
    if (!tools_installed()) {
        if (wanted != ACTION_REMOVE) return;
        log_write("Quorvex Tools is not installed: nothing to remove.\n");
        user.nothing_to_do(ACTION_REMOVE);
    }
    if (wanted != ACTION_REMOVE && installed == INSTALLER_VERSION) {
        log_write("This version of Quorvex Tools is already installed: nothing to do.\n");
        user.nothing_to_do(wanted);
    }
}

// The missing distribution packages, installed on the user's consent; the run goes
// on only when they are. Returns what the installation recommends.
std::optional<std::string> resolve_prerequisites(const frontend& user) {
    user.checking(true);
    std::optional<std::string> missing = find_missing_packages();
    user.checking(false);
    if (!missing) {
        user.no_packages_needed();
        return std::nullopt;
    }
    user.install_packages(*missing);

    // Again while another package manager holds the system, as long as the frontend
    // lets it (the user's Retry, or the unattended run's deadline).
    std::optional<std::string> output;
    std::optional<pm_state> state;
    int status = -1;
    for (int attempt = 1;; ++attempt) {
        status = install_missing_packages(output, state, user.progress, user.lock_wait());
        if (status != PM_BUSY) break;
        user.busy(attempt, state);
    }
    if (status != 0) {
        if (state) {
            std::optional<package_state_report> report =
                package_state_text(*state, output, setting_text(log_path));
            if (report) user.packages_blocked(*report);
        }
        fail_package_installation(output);
    }
    return output;
}

// The install script's own status for another run of it that held its lock too long:
// busy, as another installer is.
void fail_if_busy(const frontend& user, int status) {
    if (status != INSTALL_BUSY) return;
    fail_and_exit(user.locked_status(), "%s",
                  _("Another run of the install script has been running for a long time. Try "
                    "again later."));
}

void perform_operation(const frontend& user, int action) {
    user.operation_start(action);
    if (action == ACTION_REMOVE) {
        // A removal that an interrupted run left without the installed copy is
        // finished by the package's own script.
        int status = run_command_status(tools_installed() ? remove_operation()
                                                          : std::string(PACKAGE_REMOVE_OPERATION));
        fail_if_busy(user, status);
        if (status != 0) {
            fail_and_exit(1,
                          _("An error occurred when removing Quorvex Tools. Please go to %s for "
                            "more information."),
                          setting_text(log_path));
        }
    } else if (int status = run_command_status(INSTALL_OPERATION); status != 0) {
        // Installing and upgrading both run the package's own script.
        fail_if_busy(user, status);
        fail_and_exit(1,
                      _("An error occurred when installing Quorvex Tools. Please go to %s for "
                        "more information."),
                      setting_text(log_path));
    }
    user.operation_end(action);
}

}  // namespace

bool run_installation(const frontend& user) {
    user.welcome();
    const bool interrupted = interrupted_run_left();
    end_if_nothing_to_do(user, interrupted);
    // A removal asked for up front finishes an interrupted one though nothing counts
    // as installed any more.
    const bool finishing_removal = interrupted && user.action_up_front() == ACTION_REMOVE;
    int action = tools_installed() || finishing_removal ? user.choose_action() : ACTION_INSTALL;

    user.checking(true);
    if (action != ACTION_REMOVE) {
        check_requirements();
        user.requirements_met();
    }
    int xserver = xserver_present();
    user.checking(false);
    user.xserver(xserver, action);
    std::optional<std::string> recommended;
    if (action != ACTION_REMOVE) recommended = resolve_prerequisites(user);

    perform_operation(user, action);
    if (recommended) user.recommend(*recommended);

    // With an X server running a reboot is always offered and the driver is not
    // probed; otherwise a missing entry (or a probe that did not run) offers one.
    int reboot_offer = xserver ? 1 : driver_probe();
    return user.completion(action, reboot_offer) == 1 && reboot_offer != 0;
}
