// The body of one run: welcome, the choice between upgrade and removal when the
// tools are installed, the checks and prerequisites, the warning when an X server
// runs, the operation itself and the completion dialog with its reboot offer.
#include "flow/installation.hpp"

#include <sys/stat.h>

#include <iterator>
#include <string>

#include "common/format.hpp"
#include "common/i18n.hpp"
#include "dialogs/dialogs.hpp"
#include "flow/unattended.hpp"
#include "prereq/package_protocol.hpp"
#include "prereq/packages.hpp"
#include "prereq/system_checks.hpp"
#include "runtime/command_runner.hpp"
#include "runtime/exit_path.hpp"
#include "runtime/run_settings.hpp"

int action = ACTION_INSTALL;

namespace {

// The action list; its labels are looked up when the list is shown.
constexpr int CHOICE_UPGRADE = 1;
constexpr int CHOICE_REMOVE = 2;
constexpr choice_item ACTION_CHOICES[] = {
    // TRANSLATORS: an entry of the action list, under "Please select action to perform: ".
    {N_("Upgrade"), CHOICE_UPGRADE},
    // TRANSLATORS: an entry of the action list, under "Please select action to perform: ".
    {N_("Remove"), CHOICE_REMOVE},
    {nullptr, 0},
};

constexpr int NOTICE_WIDTH = 50;
constexpr int NOTICE_HEIGHT = 5;

// The wait notice's text: a whole sentence per operation, so that every language can
// word it as its own.
const char* wait_text(int action_code) {
    switch (action_code) {
        case ACTION_UPGRADE:
            // TRANSLATORS: the wait notice, a box 48 columns wide and 3 rows high.
            return _("Please wait while upgrading is in progress");
        case ACTION_REMOVE:
            // TRANSLATORS: the wait notice, a box 48 columns wide and 3 rows high.
            return _("Please wait while removing is in progress");
        default:
            // TRANSLATORS: the wait notice, a box 48 columns wide and 3 rows high.
            return _("Please wait while installing is in progress");
    }
}

void show_welcome() {
    if (unattended != nullptr) return unattended_begin();
    std::string title = format_bounded(_("%s Installer"), PRODUCT_NAME);
    std::string text = format_bounded(
        _("Welcome to %s Installer!\n\nInformation on installing %s is available in the "
          "installation guide supplied with this package. You can consult this document for "
          "assistance before continuing.\n\nClick \"Next\" to start the installation "
          "process.\nClick \"Cancel\" at any moment to stop installing."),
        PRODUCT_NAME, PRODUCT_NAME);
    if (!ask_next_cancel(title.c_str(), text.c_str())) exit_installer(0);
}

int choose_action() {
    if (unattended != nullptr) return unattended_choose_action();
    // The entries as shown; their values stay those of the table.
    choice_item shown[std::size(ACTION_CHOICES)];
    for (std::size_t i = 0; i < std::size(ACTION_CHOICES); ++i) {
        const char* label = ACTION_CHOICES[i].label;
        shown[i] = {label != nullptr ? _(label) : nullptr, ACTION_CHOICES[i].value};
    }
    int choice =
        choose_from_list(_("Upgrade components"), _("Please select action to perform: "), shown, 0);
    switch (choice) {
        case CHOICE_UPGRADE:
            return ACTION_UPGRADE;
        case CHOICE_REMOVE:
            return ACTION_REMOVE;
        default:  // -1: the list was cancelled and the cancel confirmed
            exit_installer(0);
    }
}

// The install script's own status for another run of it that held its lock too long.
void fail_if_busy(int status) {
    if (status != INSTALL_BUSY) return;
    fail_and_exit(unattended != nullptr ? UNATTENDED_BUSY : 1, "%s",
                  _("Another run of the install script has been running for a long time. Try "
                    "again later."));
}

void run_operation_script() {
    if (action == ACTION_REMOVE) {
        int status = run_command_status(tools_installed() ? REMOVE_OPERATION
                                                          : std::string(PACKAGE_REMOVE_OPERATION));
        fail_if_busy(status);
        if (status != 0) {
            fail_and_exit(1,
                          _("An error occurred when removing Quorvex Tools. Please go to %s for "
                            "more information."),
                          setting_text(log_path));
        }
        return;
    }
    // Installing and upgrading both run the package's own script.
    int status = run_command_status(INSTALL_OPERATION);
    fail_if_busy(status);
    if (status != 0) {
        fail_and_exit(1,
                      _("An error occurred when installing Quorvex Tools. Please go to %s for "
                        "more information."),
                      setting_text(log_path));
    }
}

void perform_operation() {
    if (unattended != nullptr) {
        unattended_operation(action);
        run_operation_script();
        return;
    }
    show_wait_notice(NOTICE_WIDTH, NOTICE_HEIGHT, nullptr, "%s", wait_text(action));
    // On failure the error dialog comes up over the notice, and the exit path
    // takes the whole screen down.
    run_operation_script();
    close_wait_notice();
}

int announce_completion(int action_code, int reboot_offer) {
    if (unattended != nullptr) return unattended_completion(action_code, reboot_offer);
    std::string title;
    std::string text;
    if (action_code == ACTION_UPGRADE) {
        title = format_bounded(_("%s Updating Completed"), PRODUCT_NAME);
        text =
            format_bounded(_("Congratulations!\n\nYou have successfully completed updating %s.\n"),
                           PRODUCT_NAME_LINUX);
    } else if (action_code == ACTION_REMOVE) {
        title = format_bounded(_("%s Installation Completed"), PRODUCT_NAME);
        text = format_bounded(
            _("Congratulations!\n\nYou have successfully removed %s.\n\nPlease restart your "
              "virtual machine.\n"),
            PRODUCT_NAME_LINUX);
    } else {
        title = format_bounded(_("%s Installation Completed"), PRODUCT_NAME);
        text = format_bounded(
            _("Congratulations!\n\nYou have successfully completed installing %s.\n\nPlease "
              "restart your virtual machine. \n"),
            PRODUCT_NAME_LINUX);
    }
    return show_completion(title.c_str(), text.c_str(), reboot_offer);
}

}  // namespace

int tools_installed() {
    // stat follows symbolic links: a link to a regular file counts, a dangling one not.
    struct stat status {};
    return stat(INSTALLED_COPY, &status) == 0 && S_ISREG(status.st_mode) ? 1 : 0;
}

int run_installation() {
    show_welcome();

    // Looked up before anything is decided; replaced once the action is known.
    const char* warning =
        _("You are about to start installing Quorvex Tools. Please save your data and close all "
          "running applications as X Server restart is possible, which may cause data "
          "loss.\n\nDo you want to proceed to installing?");
    if (tools_installed() || unattended_finishes_removal()) {
        action = choose_action();
        if (action == ACTION_REMOVE) {
            warning =
                _("You are about to start removing Quorvex Tools. Please save your data and close "
                  "all running applications as X Server restart is possible, which may cause "
                  "data loss.\n\nDo you want to proceed to removing?");
        } else {
            warning =
                _("You are about to start upgrading Quorvex Tools. Please save your data and "
                  "close all running applications as X Server restart is possible, which may "
                  "cause data loss.\n\nDo you want to proceed to upgrading?");
        }
    }

    if (action != ACTION_REMOVE) {
        check_requirements();
        unattended_requirements_met();
    }
    int xserver = xserver_present();
    if (unattended != nullptr) {
        unattended_xserver(xserver);
    } else if (xserver && !ask_next_cancel(_("Warning"), warning)) {
        exit_installer(0);
    }
    if (action != ACTION_REMOVE) resolve_prerequisites();

    perform_operation();
    show_recommendations();

    // With an X server running a reboot is always offered and the driver is not
    // probed; otherwise a missing entry (or a probe that did not run) offers one.
    int reboot_offer = xserver ? 1 : driver_probe();
    int chosen = announce_completion(action, reboot_offer);
    return reboot_offer != 0 && chosen == 1 ? 1 : 0;
}
