// Package prerequisites: asks the package-manager script which distribution
// packages are missing, runs their installation, and reports an installation that
// failed. The texts are the same whoever answers the run's questions.
#include "prereq/packages.hpp"

#include <optional>
#include <string>

#include "common/format.hpp"
#include "common/i18n.hpp"
#include "prereq/package_list.hpp"
#include "prereq/package_protocol.hpp"
#include "runtime/command_runner.hpp"
#include "runtime/exit_path.hpp"
#include "runtime/run_settings.hpp"

std::optional<std::string> find_missing_packages() {
    std::optional<std::string> list;
    int status = run_command_output(pm_check_command(setting_text(component_name)), &list);
    if (status == 0) {
        if (package_list_empty(list)) return std::nullopt;
        return list;
    }
    if (status == PM_NOT_DETECTED) {
        if (!package_list_names_missing(list)) return std::nullopt;
        package_list_to_bullets(*list);
        // The script's text goes in as an argument, never as a format.
        std::string message =
            format_bounded(_("Installer cannot detect package manager on your system. Install the "
                             "following packages and rerun Quorvex Tools installation:\n%s"),
                           list->c_str());
        fail_and_exit(1, "%s", message.c_str());
    }
    fail_and_exit(1, "%s", _("Unable to identify the missing components."));
}

int install_missing_packages(std::optional<std::string>& output, std::optional<pm_state>& state,
                             companion_routine progress, int lock_wait) {
    // Each run's output stands alone: an earlier attempt's text must never be
    // reported for a later attempt that printed nothing.
    output.reset();
    int status = run_command(
        pm_install_command(setting_text(component_name), setting_text(log_path), lock_wait),
        &output, progress, nullptr);
    state = pm_take_state(output);
    return status;
}

void fail_package_installation(const std::optional<std::string>& output) {
    if (package_list_names_missing(output)) {
        std::string list = *output;
        package_list_to_bullets(list);
        std::string message = format_bounded(
            _("An error occurred while installing the following packages:\n%s\nInstall these "
              "packages manually and start the Quorvex Tools installation again."),
            list.c_str());
        fail_and_exit(1, "%s", message.c_str());
    }
    fail_and_exit(1, "%s", _("An unknown error occurred while installing the required packages."));
}
