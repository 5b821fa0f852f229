// Package prerequisites: asks the package-manager script which distribution
// packages are missing, installs them on the user's consent (retrying while another
// package manager runs) and keeps the packages it recommends for after the operation.
#include "prereq/packages.hpp"

#include <optional>
#include <string>
#include <utility>

#include "common/format.hpp"
#include "common/i18n.hpp"
#include "dialogs/dialogs.hpp"
#include "flow/unattended.hpp"
#include "prereq/package_list.hpp"
#include "prereq/package_protocol.hpp"
#include "prereq/spinner.hpp"
#include "runtime/command_runner.hpp"
#include "runtime/exit_path.hpp"
#include "runtime/run_settings.hpp"

namespace {

// What the successful installation run printed, shown after the operation.
std::optional<std::string> recommended_packages;

// Asks which packages are missing. Returns the list to install, or nothing when the
// installation can go on without the package step.
std::optional<std::string> find_missing_packages() {
    std::optional<std::string> list;
    int status = run_command_output(pm_check_command(setting_text(component_name)), &list);
    if (status == 0) {
        if (package_list_empty(list)) return std::nullopt;
        return list;
    }
    if (status == PM_NOT_DETECTED) {
        if (!package_list_starts_with_m(list)) return std::nullopt;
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

void ask_to_install(std::string list) {
    if (unattended != nullptr) return unattended_install_packages(std::move(list));
    package_list_to_bullets(list);
    // The list's own last newline ends it: no line break before "Do". Never cut: a
    // long list scrolls, and the question stays at its end.
    std::string question = format_whole(
        _("You need to install the following components before you can proceed:\n%sDo you want to "
          "install them now?"),
        list.c_str());
    if (!ask_next_cancel(_("Component Installation"), question.c_str())) exit_installer(0);
}

// Runs the installation command until it succeeds, fails, or the user stops
// retrying while another package manager holds the system. Returns the last run's
// status and output.
int install_packages(std::optional<std::string>& output) {
    int status = -1;
    for (int attempt = 1; attempt <= PM_MAX_ATTEMPTS; ++attempt) {
        // Each run's output stands alone: an earlier attempt's text must never be
        // reported for a later attempt that printed nothing.
        output.reset();
        // Without a screen nothing turns meanwhile.
        status =
            run_command(pm_install_command(setting_text(component_name), setting_text(log_path)),
                        &output, unattended != nullptr ? nullptr : spinner_companion, nullptr);
        if (status != PM_BUSY) break;
        if (attempt == PM_MAX_ATTEMPTS) {
            if (unattended != nullptr) unattended_busy_exhausted();
            break;
        }
        if (unattended != nullptr) {
            unattended_busy_pause(attempt);
        } else if (!ask_retry_cancel(
                       _("Error"),
                       _("Failed to install required packages because another instance of "
                         "package manager is already running. You may retry or cancel "
                         "installation."))) {
            exit_installer(0);
        }
    }
    return status;
}

}  // namespace

void resolve_prerequisites() {
    std::optional<std::string> missing = find_missing_packages();
    if (!missing) {
        unattended_no_packages_needed();
        return;
    }
    ask_to_install(std::move(*missing));

    std::optional<std::string> output;
    int status = install_packages(output);
    if (status == 0) {
        if (output) recommended_packages = std::move(output);
        return;
    }
    if (package_list_starts_with_m(output)) {
        package_list_to_bullets(*output);
        std::string message = format_bounded(
            _("An error occurred while installing the following packages:\n%s\nInstall these "
              "packages manually and start the Quorvex Tools installation again."),
            output->c_str());
        fail_and_exit(1, "%s", message.c_str());
    }
    fail_and_exit(1, "%s", _("An unknown error occurred while installing the required packages."));
}

void show_recommendations() {
    if (!recommended_packages) return;
    std::string list = std::move(*recommended_packages);
    recommended_packages.reset();
    if (unattended != nullptr) return unattended_recommend(std::move(list));
    package_list_to_bullets(list);
    std::string message = format_bounded(
        _("%s was successfully installed, but we recommend you to install the following packages "
          "as well:\n%s"),
        PRODUCT_NAME, list.c_str());
    show_message(message.c_str(), _("Ok"), _("Components installation"));
}
