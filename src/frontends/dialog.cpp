// The interactive frontend: the terminal check, the screen and its backdrop, the
// welcome page, the action list, the X server warning, the package question, the
// retry question while another package manager runs, the wait notice and the spinner,
// the recommendations and the completion dialog with its reboot offer. A cancel the
// user confirmed (also Escape or Ctrl-C while the package manager runs) ends the run
// with status 0.
#include "frontends/dialog.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "build_info.hpp"
#include "common/format.hpp"
#include "common/i18n.hpp"
#include "dialogs/dialogs.hpp"
#include "dialogs/spinner.hpp"
#include "prereq/package_list.hpp"
#include "prereq/packages.hpp"
#include "runtime/command_runner.hpp"
#include "runtime/exit_path.hpp"
#include "runtime/script_environment.hpp"

namespace {

constexpr int MIN_COLUMNS = 80;
constexpr int MIN_ROWS = 24;

constexpr int NOTICE_WIDTH = 50;
constexpr int NOTICE_HEIGHT = 5;

// The texts of one action, each a whole sentence, so that every language can word
// it as its own; looked up when shown.
struct action_texts {
    const char* warning;     // the X server warning
    const char* wait;        // the wait notice during the operation
    const char* done_title;  // the completion's title, with the product's name
    const char* done_text;   // the completion's text, with the product's Linux name
};

constexpr action_texts INSTALL_TEXTS = {
    N_("You are about to start installing Quorvex Tools. Please save your data and close all "
       "running applications as X Server restart is possible, which may cause data "
       "loss.\n\nDo you want to proceed to installing?"),
    // TRANSLATORS: the wait notice, a box 48 columns wide and 3 rows high.
    N_("Please wait while installing is in progress"),
    N_("%s Installation Completed"),
    N_("Congratulations!\n\nYou have successfully completed installing %s.\n\nPlease restart your "
       "virtual machine. \n"),
};
constexpr action_texts UPGRADE_TEXTS = {
    N_("You are about to start upgrading Quorvex Tools. Please save your data and close all "
       "running applications as X Server restart is possible, which may cause data "
       "loss.\n\nDo you want to proceed to upgrading?"),
    // TRANSLATORS: the wait notice, a box 48 columns wide and 3 rows high.
    N_("Please wait while upgrading is in progress"),
    N_("%s Updating Completed"),
    N_("Congratulations!\n\nYou have successfully completed updating %s.\n"),
};
constexpr action_texts REMOVE_TEXTS = {
    N_("You are about to start removing Quorvex Tools. Please save your data and close all "
       "running applications as X Server restart is possible, which may cause data "
       "loss.\n\nDo you want to proceed to removing?"),
    // TRANSLATORS: the wait notice, a box 48 columns wide and 3 rows high.
    N_("Please wait while removing is in progress"),
    N_("%s Removal Completed"),
    N_("Congratulations!\n\nYou have successfully removed %s.\n\nPlease restart your virtual "
       "machine.\n"),
};

const action_texts& texts_of(int action) {
    if (action == ACTION_UPGRADE) return UPGRADE_TEXTS;
    if (action == ACTION_REMOVE) return REMOVE_TEXTS;
    return INSTALL_TEXTS;
}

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

// Every page waits for an answer typed on the terminal it is drawn on: without one,
// or on one too small for the dialogs, nothing could be agreed to.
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

int locked_status() { return 1; }

// A confirmed cancel while the package manager runs ends the run as every other does.
[[noreturn]] void leave_on_cancel() { exit_installer(0); }
bool cancel_key() { return cancel_key_confirmed() != 0; }
constexpr command_cancel USER_CANCEL = {.confirmed = cancel_key, .leave = leave_on_cancel};

void start() {
    // The terminal library reads no terminfo from the caller's ~/.terminfo.
    without_home_terminfo(screen_start);
    let_user_cancel_through(&USER_CANCEL);
    std::string root_text = format_bounded(_("%s Installer - %s"), PRODUCT_NAME, VENDOR_NOTICE);
    screen_backdrop(root_text.c_str(),
                    _("  <Tab> to switch between elements  |  <Space> to select"));
}

// Reboot was pressed in the completion dialog.
bool reboot_chosen = false;

// The screen is gone by now: a chosen reboot that did not start is said on the
// terminal, so that the run is not taken for finished.
int end_status(bool reboot_started) {
    if (reboot_chosen && !reboot_started)
        std::fprintf(stderr, "%s\n",
                     // TRANSLATORS: a line on the terminal, not in a dialog.
                     _("The virtual machine was not restarted. Restart it to finish."));
    return 0;
}

void welcome() {
    std::string title = format_bounded(_("%s Installer"), PRODUCT_NAME);
    std::string text = format_bounded(
        _("Welcome to %s Installer!\n\nInformation on installing %s is available in the "
          "installation guide supplied with this package. You can consult this document for "
          "assistance before continuing.\n\nClick \"Next\" to start the installation "
          "process.\nClick \"Cancel\" at any moment to stop installing."),
        PRODUCT_NAME, PRODUCT_NAME);
    if (!ask_next_cancel(title.c_str(), text.c_str())) exit_installer(0);
}

// The action is chosen on the action list, once the tools are found installed.
int action_up_front() { return 0; }

int choose_action() {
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

// The steps that show nothing on the screen.
void silent() {}

// A notice while the checks run, so that the screen is not left blank meanwhile.
void checking(bool running) {
    if (running)
        show_wait_notice(NOTICE_WIDTH, NOTICE_HEIGHT, nullptr, "%s",
                         // TRANSLATORS: the wait notice, a box 48 columns wide and 3 rows high.
                         _("Please wait while the system is being checked"));
    else
        close_wait_notice();
}

void xserver(int present, int action) {
    if (present && !ask_next_cancel(_("Warning"), _(texts_of(action).warning))) exit_installer(0);
}

void install_packages(const std::string& list) {
    std::string bullets = list;
    package_list_to_bullets(bullets);
    // The list's own last newline ends it: no line break before "Do". Never cut: a
    // long list scrolls, and the question stays at its end.
    std::string question = format_whole(
        _("You need to install the following components before you can proceed:\n%sDo you want to "
          "install them now?"),
        bullets.c_str());
    if (!ask_next_cancel(_("Component Installation"), question.c_str())) exit_installer(0);
}

// The user is asked at once, naming the holder: the package manager does not wait.
int lock_wait() { return 0; }

void busy(int attempt, const std::optional<pm_state>& holder) {
    // A known cause, said as such, also after the last attempt.
    if (attempt >= PM_MAX_ATTEMPTS) fail_and_exit(1, "%s", still_busy_text(holder).c_str());
    if (!ask_retry_cancel(_("Error"), busy_question(holder).c_str())) exit_installer(0);
}

void packages_blocked(const package_state_report& report) {
    fail_and_exit(1, "%s", report.text.c_str());
}

void operation_start(int action) {
    show_wait_notice(NOTICE_WIDTH, NOTICE_HEIGHT, nullptr, "%s", _(texts_of(action).wait));
}

// On failure the error dialog comes up over the notice instead, and the exit path
// takes the whole screen down.
void operation_end(int) { close_wait_notice(); }

void recommend(const std::string& list) {
    std::string bullets = list;
    package_list_to_bullets(bullets);
    std::string message = format_bounded(
        _("%s was successfully installed, but we recommend you to install the following packages "
          "as well:\n%s"),
        PRODUCT_NAME, bullets.c_str());
    show_message(message.c_str(), _("Ok"), _("Components installation"));
}

int completion(int action, int reboot_offer) {
    const action_texts& texts = texts_of(action);
    std::string title = format_bounded(_(texts.done_title), PRODUCT_NAME);
    std::string text = format_bounded(_(texts.done_text), PRODUCT_NAME_LINUX);
    int chosen = show_completion(title.c_str(), text.c_str(), reboot_offer);
    reboot_chosen = reboot_offer != 0 && chosen == 1;
    return chosen;
}

constexpr frontend DIALOG_FRONTEND = {
    .can_run = terminal_usable,
    .locked_status = locked_status,
    .start = start,
    .end_status = end_status,
    .welcome = welcome,
    .action_up_front = action_up_front,
    .nothing_to_do = nullptr,  // never asked: the action is not known up front
    .newer_installed = nullptr,
    .choose_action = choose_action,
    .checking = checking,
    .requirements_met = silent,
    .xserver = xserver,
    .no_packages_needed = silent,
    .install_packages = install_packages,
    .progress = spinner_companion,
    .lock_wait = lock_wait,
    .busy = busy,
    .packages_blocked = packages_blocked,
    .operation_start = operation_start,
    .operation_end = operation_end,
    .recommend = recommend,
    .completion = completion,
};

}  // namespace

const frontend& dialog_frontend() { return DIALOG_FRONTEND; }
