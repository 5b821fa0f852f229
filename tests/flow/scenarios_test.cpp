// Whole runs of the real installer: copied into a fixture package whose scripts
// answer as each row says, started in the sandbox on the terminal rig, driven by
// keys, and judged by the screens it shows, the install log it leaves, its exit
// status, the console log levels after it, the reboot and the scripts it called.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/expected_steps.hpp"
#include "support/fixture_package.hpp"
#include "support/log_reader.hpp"
#include "support/newt_screen.hpp"
#include "support/screen_texts.hpp"
#include "support/session.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal.hpp"

namespace {

using namespace rig::texts;
using namespace rig::records;
using rig::records::operator+;

using namespace std::chrono_literals;
using namespace rig::acts;
using rig::operation;
using rig::pm_check;
using rig::pm_install;
using rig::requirement_check;
using rig::ScriptRule;
using rig::ScriptStep;
using Lines = std::vector<std::string>;

// ---- what the installer runs, as the log and the fixture record it -----------------

const std::string EXIT_0 = "Exiting with code 0\n";
const std::string EXIT_1 = "Exiting with code 1\n";

// ---- texts on the screen -------------------------------------------------------------
const std::string ACTION_TEXT = "Please select action to perform:";
const std::string BUSY = "Failed to install required packages because another";
const std::string RESTART = "Please restart your virtual machine.";
const std::string NOTICE_CHECKING = "Please wait while the system is being checked";

const std::string MSG_KERNEL =
    "Current Linux kernel version is not supported. Please go to " + LOG + " for more information.";
const std::string MSG_REQUIREMENTS =
    "System requirements checks failed. Please go to " + LOG + " for more information.";
const std::string MSG_UNIDENTIFIED = "Unable to identify the missing components.";
const std::string MSG_UNKNOWN = "An unknown error occurred while installing the required packages.";
const std::string SEE_UNKNOWN = "An unknown error occurred while installing";
const std::string MSG_INSTALL_FAILED =
    "An error occurred when installing Quorvex Tools. Please go to " + LOG +
    " for more information.";
const std::string MSG_REMOVE_FAILED =
    "An error occurred when removing Quorvex Tools. Please go to " + LOG + " for more information.";
std::string msg_no_package_manager(const std::string& bullets) {
    return "Installer cannot detect package manager on your system. Install the following packages "
           "and rerun Quorvex Tools installation:\n" +
           bullets;
}
// The busy package manager's texts once the script names the holder, and after the
// last attempt, when it does not.
const std::string BUSY_HOLDER = "unattended-upgr (process 4242)";
const std::string MSG_STILL_BUSY =
    "The package manager is still busy: another instance of package manager is running. Try "
    "again later.";
const std::string SEE_STILL_BUSY = "The package manager is still busy";
std::string msg_offline(const std::string& bullets) {
    return "The package repositories cannot be reached: connect the virtual machine or install "
           "these packages from local media:\n" +
           bullets;
}
const std::string MSG_KERNEL_NEWER =
    "The package repositories do not offer the headers of the running Linux kernel, and a newer "
    "kernel is installed. Restart the virtual machine into kernel 6.1.0-28-amd64, then start the "
    "installer again.";
std::string msg_packages_failed(const std::string& bullets) {
    return "An error occurred while installing the following packages:\n" + bullets +
           "\nInstall these packages manually and start the Quorvex Tools installation again.";
}

// ---- what a scenario does on the terminal -----------------------------------------------
// The session's common acts, and the scenarios' own: they reach the row's fixture
// package and the installer's process limits.
using rig::Act;

// The fixture package of the row being run.
rig::FixturePackage* row_package = nullptr;

std::string spinner_turns(rig::Terminal& t);
std::string note_command_group(rig::Terminal& t);
std::string command_group_gone(rig::Terminal& t);
std::string starve_files(rig::Terminal& t);
std::string unstarve_files(rig::Terminal& t);
std::string limit_file_size(rig::Terminal& t);

const Act ENTER = press(Key::Enter);
// Let the fixture's held script calls end.
const Act RELEASE = rig::custom("release", [](rig::Terminal&) -> std::string {
    row_package->release();
    return "";
});
// The spinner shows '/', '-', '\', '|' and '/' again, in that order.
const Act SPINNER_TURNS = rig::custom("spinner turns", spinner_turns);
// Leave the installer two free descriptors: a command's pipes cannot open.
const Act STARVE_FILES = rig::custom("starve", starve_files);
// Give the installer its limit of open files back.
const Act UNSTARVE_FILES = rig::custom("unstarve", unstarve_files);
// No file of the installer may grow past the log's size now.
const Act LIMIT_FILE_SIZE = rig::custom("limit file size", limit_file_size);

// The process group of the command the installer runs now, noted for the check
// that it is gone.
const Act NOTE_COMMAND_GROUP = rig::custom("note command group", note_command_group);
const Act COMMAND_GROUP_GONE = rig::custom("command group gone", command_group_gone);
// Ctrl-C as the terminal sends it while the screen is up: a byte, not a signal.
const Act CTRL_C = rig::custom("ctrl-c", [](rig::Terminal& t) -> std::string {
    t.send("\x03");
    return "";
});

using rig::operator+;

// Common stretches of a run.
rig::Acts next_on(const std::string& text) { return {see(text), focus("Next >"), ENTER}; }
const rig::Acts WELCOME_NEXT = next_on(WELCOME);
// Cancel on the current page, then " Yes " in the confirmation.
const rig::Acts CANCEL_CONFIRMED = {tab_to("Cancel"), ENTER,         see(CONFIRM),
                                    focus("No"),      tab_to("Yes"), ENTER};
// Cancel, then " No ": the same page again, the focus still on "Cancel".
rig::Acts cancel_declined(const std::string& page_text) {
    return {tab_to("Cancel"), ENTER,          see(CONFIRM),   focus("No"), ENTER,
            gone(CONFIRM),    see(page_text), focus("Cancel")};
}
rig::Acts choose_upgrade() { return {see(ACTION_TEXT), see_lines({"Upgrade", "Remove"}), ENTER}; }
rig::Acts choose_remove() { return {see(ACTION_TEXT), press(Key::Down), ENTER}; }
// The completion dialog: its texts, its buttons, and the button pressed.
rig::Acts completion(const std::string& title, const std::string& text, bool restart, bool offer,
                     bool reboot) {
    rig::Acts acts = {see(rig::window_title(title)), see(text), see(CONGRATULATIONS)};
    acts.push_back(restart ? see(RESTART) : absent(RESTART));
    if (offer) {
        acts.push_back(see("Reboot"));
        acts.push_back(focus("Reboot"));
        if (!reboot) acts.push_back(tab_to("Exit"));
    } else {
        acts.push_back(absent("Reboot"));
        acts.push_back(focus("Exit"));
    }
    acts.push_back(ENTER);
    return acts;
}
const std::string TITLE_INSTALLED = "Quorvex Tools Installation Completed";
const std::string TITLE_UPDATED = "Quorvex Tools Updating Completed";
const std::string TITLE_REMOVED = "Quorvex Tools Removal Completed";
const std::string TEXT_INSTALLED = "You have successfully completed installing Quorvex Tools";
const std::string TEXT_UPDATED = "You have successfully completed updating Quorvex Tools";
const std::string TEXT_REMOVED = "You have successfully removed Quorvex Tools for Linux.";
rig::Acts installed_done(bool offer, bool reboot) {
    return completion(TITLE_INSTALLED, TEXT_INSTALLED, true, offer, reboot);
}
// A fatal error: the message's first words and the log's path where it names it;
// no completion dialog; " Exit " ends the run.
rig::Acts fatal(const std::string& opening, bool names_log, const std::string& not_shown = "") {
    rig::Acts acts = {see(opening)};
    if (names_log) acts.push_back(see(LOG));
    if (!not_shown.empty()) acts.push_back(absent(not_shown));
    acts.insert(acts.end(), {absent(CONGRATULATIONS), focus("Exit"), ENTER});
    return acts;
}

// ---- the table ----------------------------------------------------------------------------
struct Scenario {
    const char* name;
    std::vector<ScriptRule> scripts;               // how the fixture's scripts answer
    std::vector<std::string> missing = {};         // scripts absent from the package
    std::vector<std::string> not_executable = {};  // scripts present without execute rights
    std::string installed = "none";                // /usr/lib/quorvex-tools/install
    std::vector<ScriptStep> installed_copy = {};   // its answers to --remove
    bool xserver = false;
    bool driver = false;
    std::string printk = "7 4 1 7";
    rig::Acts acts = {};
    Lines log = {};  // every entry after the start line, in order, without timestamps
    int status = 0;
    bool reboot = false;
    Lines calls = {};
};

const std::vector<ScriptStep> QUIET = {{0, ""}};
const std::vector<ScriptStep> HELD = {{0, "", true}};

Lines repeat(const Lines& lines, int times) {
    Lines all;
    for (int i = 0; i < times; ++i) all = all + lines;
    return all;
}

// The log and calls of the stretch that every installing run shares when the
// package-manager check finds nothing.
const Lines LOG_CHECKS_NO_X = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), done(CMD_PM_CHECK, 0)};
const Lines CALLS_CHECKS = {CALL_CHECK, CALL_XSERVER, CALL_PM_CHECK};

// 500 lines of 'm pkgNNNN': 5000 bytes, so the message made from it passes 4095.
std::string numbered_list(const char* marker) {
    std::string list;
    for (int i = 0; i < 500; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "%s pkg%04d\n", marker, i);
        list += line;
    }
    return list;
}
const std::string LONG_LIST = numbered_list("m");
std::string sixty_packages() {
    std::string list;
    for (int i = 0; i < 60; ++i)
        list += "m pkg" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n";
    return list;
}
const std::string SIXTY_PACKAGES = sixty_packages();
// The bottom of a window's frame: the question's window closes on the screen.
const std::string ACROSS_FRAME = "\u2514\u2500\u2500\u2500";
const std::string LONG_BULLETS = numbered_list("-");

const std::vector<Scenario> SCENARIOS = {
    // ---- first installation --------------------------------------------------------------
    {.name = "InstallNoXserverReboot",
     .scripts = {operation(HELD)},
     .acts = WELCOME_NEXT + rig::Acts{see(NOTICE_INSTALLING), absent("Warning"), RELEASE} +
             installed_done(true, true),
     .log = LOG_CHECKS_NO_X + Lines{done(CMD_INSTALL, 0), done(CMD_PROBE, 1), REBOOT},
     .reboot = true,
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL}},
    // While the checks run a notice is up; it is gone when the next page comes.
    {.name = "ChecksShowANoticeUntilTheCompletion",
     .scripts = {requirement_check(HELD)},
     .acts =
         WELCOME_NEXT +
         rig::Acts{see(NOTICE_CHECKING), RELEASE, see(TEXT_INSTALLED), absent(NOTICE_CHECKING)} +
         installed_done(true, false),
     .log = LOG_CHECKS_NO_X + Lines{done(CMD_INSTALL, 0), done(CMD_PROBE, 1)},
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL}},
    {.name = "PackageCheckShowsANoticeUntilTheQuestion",
     .scripts = {pm_check({{0, "m gcc\n", true}})},
     .acts = WELCOME_NEXT +
             rig::Acts{see(NOTICE_CHECKING), RELEASE, see(QUESTION_END), absent(NOTICE_CHECKING)} +
             next_on(QUESTION_END) + installed_done(true, false),
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\n", done(CMD_PM_CHECK, 0),
             done(CMD_PM_INSTALL, 0), done(CMD_INSTALL, 0), done(CMD_PROBE, 1)},
     .calls = CALLS_CHECKS + Lines{CALL_PM_INSTALL, CALL_INSTALL}},
    {.name = "InstallNoXserverExit",
     .scripts = {},
     .printk = "1 4 1 7",
     .acts = WELCOME_NEXT + installed_done(true, false),
     .log = LOG_CHECKS_NO_X + Lines{done(CMD_INSTALL, 0), done(CMD_PROBE, 1)},
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL}},
    {.name = "InstallNoXserverDriverPresent",
     .scripts = {},
     .driver = true,
     .acts = WELCOME_NEXT + installed_done(false, false),
     .log = LOG_CHECKS_NO_X + Lines{done(CMD_INSTALL, 0), done(CMD_PROBE, 0)},
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL}},
    // The probe cannot start its shell (no file descriptor left for the pipe): a
    // reboot is offered although the driver's entry exists.
    {.name = "InstallDriverProbeDoesNotRun",
     .scripts = {operation(HELD)},
     .driver = true,
     .acts = WELCOME_NEXT +
             rig::Acts{see(NOTICE_INSTALLING), STARVE_FILES, RELEASE, see(TEXT_INSTALLED),
                       UNSTARVE_FILES} +
             installed_done(true, true),
     .log = LOG_CHECKS_NO_X +
            Lines{done(CMD_INSTALL, 0), "Error on popen(" + CMD_PROBE + ")\n", REBOOT},
     .reboot = true,
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL}},
    // With an X server the warning comes, a reboot is offered and the driver's entry
    // is not probed.
    {.name = "InstallXserverReboot",
     .scripts = {},
     .xserver = true,
     .driver = true,
     .acts = WELCOME_NEXT +
             rig::Acts{see("You are about to start installing Quorvex Tools."),
                       see("Do you want to proceed to installing?")} +
             next_on("Do you want to proceed to installing?") + installed_done(true, true),
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 0), done(CMD_PM_CHECK, 0), done(CMD_INSTALL, 0),
             REBOOT},
     .reboot = true,
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL}},
    {.name = "InstallXserverExit",
     .scripts = {},
     .xserver = true,
     .acts = WELCOME_NEXT + next_on("Do you want to proceed to installing?") +
             installed_done(true, false),
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 0), done(CMD_PM_CHECK, 0), done(CMD_INSTALL, 0)},
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL}},

    // ---- installed copy: what counts, upgrade, removal -------------------------------------
    {.name = "UpgradeInstalledFile",
     .scripts = {operation(HELD)},
     .installed = "file",
     .acts = WELCOME_NEXT + choose_upgrade() +
             rig::Acts{see("Please wait while upgrading is in progress"), RELEASE} +
             completion(TITLE_UPDATED, TEXT_UPDATED, false, true, false),
     .log = LOG_CHECKS_NO_X + Lines{done(CMD_INSTALL, 0), done(CMD_PROBE, 1)},
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL}},
    {.name = "UpgradeThroughSymlinkXserver",
     .scripts = {},
     .installed = "symlink",
     .xserver = true,
     .acts = WELCOME_NEXT + choose_upgrade() +
             rig::Acts{see("You are about to start upgrading Quorvex Tools.")} +
             next_on("Do you want to proceed to upgrading?") +
             completion(TITLE_UPDATED, TEXT_UPDATED, false, true, true),
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 0), done(CMD_PM_CHECK, 0), done(CMD_INSTALL, 0),
             REBOOT},
     .reboot = true,
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL}},
    {.name = "RemoveInstalledFile",
     .scripts = {},
     .installed = "file",
     .installed_copy = HELD,
     .acts = WELCOME_NEXT + choose_remove() +
             rig::Acts{see("Please wait while removing is in progress"), RELEASE} +
             completion(TITLE_REMOVED, TEXT_REMOVED, true, true, false),
     .log = {done(CMD_XSERVER, 1), done(CMD_REMOVE, 0), done(CMD_PROBE, 1)},
     .calls = {CALL_XSERVER, CALL_REMOVE}},
    {.name = "RemoveThroughSymlinkXserver",
     .scripts = {},
     .installed = "symlink",
     .xserver = true,
     .acts = WELCOME_NEXT + choose_remove() +
             rig::Acts{see("You are about to start removing Quorvex Tools.")} +
             next_on("Do you want to proceed to removing?") +
             completion(TITLE_REMOVED, TEXT_REMOVED, true, true, true),
     .log = {done(CMD_XSERVER, 0), done(CMD_REMOVE, 0), REBOOT},
     .reboot = true,
     .calls = {CALL_XSERVER, CALL_REMOVE}},
    {.name = "InstalledDirectoryCountsAsNotInstalled",
     .scripts = {},
     .installed = "dir",
     .acts = WELCOME_NEXT + rig::Acts{absent(ACTION_TEXT)} + installed_done(true, false),
     .log = LOG_CHECKS_NO_X + Lines{done(CMD_INSTALL, 0), done(CMD_PROBE, 1)},
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL}},
    {.name = "DanglingLinkCountsAsNotInstalled",
     .scripts = {},
     .installed = "dangling",
     .acts = WELCOME_NEXT + rig::Acts{absent(ACTION_TEXT)} + installed_done(true, false),
     .log = LOG_CHECKS_NO_X + Lines{done(CMD_INSTALL, 0), done(CMD_PROBE, 1)},
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL}},

    // ---- the requirement check -----------------------------------------------------------
    {.name = "RequirementCheckKernelNotSupported",
     .scripts = {requirement_check({{KERNEL_NOT_SUPPORTED, "kernel 2.6 is too old\n"}})},
     .acts = WELCOME_NEXT + fatal("Current Linux kernel version is not supported.", true),
     .log = {"kernel 2.6 is too old\n", done(CMD_CHECK, KERNEL_NOT_SUPPORTED), error(MSG_KERNEL),
             EXIT_1},
     .status = 1,
     .calls = {CALL_CHECK}},
    {.name = "RequirementCheckFails",
     .scripts = {requirement_check({{3, ""}})},
     .acts = WELCOME_NEXT + fatal("System requirements checks failed.", true, "kernel"),
     .log = {done(CMD_CHECK, 3), error(MSG_REQUIREMENTS), EXIT_1},
     .status = 1,
     .calls = {CALL_CHECK}},
    // (A package without its install script is refused at start-up, before any
    // screen: see the start-up tests.)

    // An X server probe that cannot run says nothing about the X server: the warning
    // comes, on the safe side, and a reboot is offered.
    {.name = "XserverProbeMissingWarns",
     .scripts = {},
     .missing = {"installer/detect-xserver.sh"},
     .acts = WELCOME_NEXT + next_on("Do you want to proceed to installing?") +
             installed_done(true, false),
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 127), done(CMD_PM_CHECK, 0),
             done(CMD_INSTALL, 0)},
     .calls = {CALL_CHECK, CALL_PM_CHECK, CALL_INSTALL}},
    {.name = "XserverProbeNotExecutableWarns",
     .scripts = {},
     .not_executable = {"installer/detect-xserver.sh"},
     .acts = WELCOME_NEXT + next_on("Do you want to proceed to installing?") +
             installed_done(true, false),
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 126), done(CMD_PM_CHECK, 0),
             done(CMD_INSTALL, 0)},
     .calls = {CALL_CHECK, CALL_PM_CHECK, CALL_INSTALL}},

    // A file-size limit makes the log's writes fail, silently; the run goes on to its
    // end and gives the console level back.
    {.name = "FileSizeLimitDoesNotEndTheRun",
     .scripts = {operation(HELD)},
     .acts = WELCOME_NEXT + rig::Acts{see(NOTICE_INSTALLING), LIMIT_FILE_SIZE, RELEASE} +
             installed_done(true, false),
     .log = LOG_CHECKS_NO_X,
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL}},

    // ---- the package-manager check -----------------------------------------------------------
    // The list is text up to its first NUL byte; the log keeps every byte.
    {.name = "PmCheckOutputWithNul",
     .scripts = {pm_check({{0, std::string("m gcc\n\0m hidden\n", 16)}})},
     .acts = WELCOME_NEXT + rig::Acts{see_lines({"- gcc", QUESTION_END}), absent("hidden"), ENTER} +
             installed_done(true, false),
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), std::string("m gcc\n\0m hidden\n", 16),
             done(CMD_PM_CHECK, 0), done(CMD_PM_INSTALL, 0), done(CMD_INSTALL, 0),
             done(CMD_PROBE, 1)},
     .calls = CALLS_CHECKS + Lines{CALL_PM_INSTALL, CALL_INSTALL}},
    // Sixty missing packages: the question scrolls, its frame and buttons stay.
    {.name = "PmCheckSixtyPackagesScroll",
     .scripts = {pm_check({{0, SIXTY_PACKAGES}})},
     .acts = WELCOME_NEXT +
             rig::Acts{see(rig::window_title("Component Installation")), see("- pkg00"),
                       see(ACROSS_FRAME), focus("Next >"), see("Cancel"), ENTER} +
             installed_done(true, false),
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), SIXTY_PACKAGES, done(CMD_PM_CHECK, 0),
             done(CMD_PM_INSTALL, 0), done(CMD_INSTALL, 0), done(CMD_PROBE, 1)},
     .calls = CALLS_CHECKS + Lines{CALL_PM_INSTALL, CALL_INSTALL}},

    {.name = "PmCheckPrintsOnlyBlanks",
     .scripts = {pm_check({{0, "\n  \n-- ;\n"}})},
     .acts = WELCOME_NEXT + installed_done(true, false),
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "\n  \n-- ;\n", done(CMD_PM_CHECK, 0),
             done(CMD_INSTALL, 0), done(CMD_PROBE, 1)},
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL}},
    {.name = "PmCheckListInstalledWithoutRecommendations",
     .scripts = {pm_check({{0, "m gcc\no dkms\n"}})},
     .acts = WELCOME_NEXT +
             rig::Acts{see(rig::window_title("Component Installation")),
                       see("You need to install the following components before"),
                       see_lines({"- gcc", "- dkms", QUESTION_END}), absent("m gcc"),
                       focus("Next >"), ENTER} +
             installed_done(true, false),
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\no dkms\n", done(CMD_PM_CHECK, 0),
             done(CMD_PM_INSTALL, 0), done(CMD_INSTALL, 0), done(CMD_PROBE, 1)},
     .calls = CALLS_CHECKS + Lines{CALL_PM_INSTALL, CALL_INSTALL}},
    {.name = "PmCheckNoPackageManagerWithList",
     .scripts = {pm_check({{PM_NOT_DETECTED, "m gcc\no dkms\n"}})},
     .acts =
         WELCOME_NEXT +
         rig::Acts{see("Installer cannot detect package manager"), see_lines({"- gcc", "- dkms"})} +
         fatal("Installer cannot detect package manager", false),
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\no dkms\n",
             done(CMD_PM_CHECK, PM_NOT_DETECTED), error(msg_no_package_manager("- gcc\n- dkms\n")),
             EXIT_1},
     .status = 1,
     .calls = CALLS_CHECKS},
    {.name = "PmCheckNoPackageManagerWithoutMList",
     .scripts = {pm_check({{PM_NOT_DETECTED, "o dkms\n"}})},
     .acts = WELCOME_NEXT + rig::Acts{absent("dkms")} + installed_done(true, false),
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "o dkms\n",
             done(CMD_PM_CHECK, PM_NOT_DETECTED), done(CMD_INSTALL, 0), done(CMD_PROBE, 1)},
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL}},
    {.name = "PmCheckNoPackageManagerSilent",
     .scripts = {pm_check({{PM_NOT_DETECTED, ""}})},
     .acts = WELCOME_NEXT + installed_done(true, false),
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), done(CMD_PM_CHECK, PM_NOT_DETECTED),
             done(CMD_INSTALL, 0), done(CMD_PROBE, 1)},
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL}},
    {.name = "PmCheckBusyIsNotRetried",
     .scripts = {pm_check({{PM_BUSY, "m gcc\n"}})},
     .acts = WELCOME_NEXT + fatal(MSG_UNIDENTIFIED, false),
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\n", done(CMD_PM_CHECK, PM_BUSY),
             error(MSG_UNIDENTIFIED), EXIT_1},
     .status = 1,
     .calls = CALLS_CHECKS},
    {.name = "PmCheckOtherStatus",
     .scripts = {pm_check({{2, "m gcc\n"}})},
     .acts = WELCOME_NEXT + fatal(MSG_UNIDENTIFIED, false),
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\n", done(CMD_PM_CHECK, 2),
             error(MSG_UNIDENTIFIED), EXIT_1},
     .status = 1,
     .calls = CALLS_CHECKS},

    // A message longer than 4095 bytes is cut there; the output is logged in blocks.
    {.name = "PmCheckLongListIsCut",
     .scripts = {pm_check({{PM_NOT_DETECTED, LONG_LIST}})},
     .acts = WELCOME_NEXT + rig::Acts{see("Installer cannot detect package manager"), ENTER},
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), LONG_LIST.substr(0, 4095),
             LONG_LIST.substr(4095), done(CMD_PM_CHECK, PM_NOT_DETECTED),
             error(msg_no_package_manager(LONG_BULLETS).substr(0, 4095)), EXIT_1},
     .status = 1,
     .calls = CALLS_CHECKS},

    // ---- the package installation --------------------------------------------------------------
    {.name = "PmInstallWithRecommendations",
     .scripts = {pm_check({{0, "m gcc\n"}}), pm_install({{0, "o libxrandr2\n"}})},
     .acts = WELCOME_NEXT + next_on(QUESTION_END) +
             rig::Acts{see(rig::window_title("Components installation")),
                       see("Quorvex Tools was successfully installed, but we"), see("- libxrandr2"),
                       absent("o libxrandr2"), absent(CONGRATULATIONS), focus("Ok"), ENTER,
                       gone("- libxrandr2")} +
             installed_done(true, false),
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\n", done(CMD_PM_CHECK, 0),
             "o libxrandr2\n", done(CMD_PM_INSTALL, 0), done(CMD_INSTALL, 0), done(CMD_PROBE, 1)},
     .calls = CALLS_CHECKS + Lines{CALL_PM_INSTALL, CALL_INSTALL}},
    // Format directives in the script's text are shown as they stand.
    {.name = "PmInstallFailsWithList",
     .scripts = {pm_check({{0, "m gcc\n"}}), pm_install({{1, "m gcc-%s%n\nm make\n"}})},
     .acts = WELCOME_NEXT + next_on(QUESTION_END) +
             rig::Acts{see("An error occurred while installing the following"),
                       see_lines({"- gcc-%s%n", "- make", ""}),
                       see("Install these packages manually")} +
             fatal("An error occurred while installing the following", false),
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\n", done(CMD_PM_CHECK, 0),
             "m gcc-%s%n\nm make\n", done(CMD_PM_INSTALL, 1),
             error(msg_packages_failed("- gcc-%s%n\n- make\n")), EXIT_1},
     .status = 1,
     .calls = CALLS_CHECKS + Lines{CALL_PM_INSTALL}},
    {.name = "PmInstallFailsWithoutMList",
     .scripts = {pm_check({{0, "m gcc\n"}}), pm_install({{1, "o gcc\n"}})},
     .acts = WELCOME_NEXT + next_on(QUESTION_END) + fatal(SEE_UNKNOWN, false),
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\n", done(CMD_PM_CHECK, 0), "o gcc\n",
             done(CMD_PM_INSTALL, 1), error(MSG_UNKNOWN), EXIT_1},
     .status = 1,
     .calls = CALLS_CHECKS + Lines{CALL_PM_INSTALL}},
    {.name = "PmInstallBusyFiveRuns",
     .scripts = {pm_check({{0, "m gcc\n"}}), pm_install({{PM_BUSY, ""}})},
     .acts = WELCOME_NEXT + next_on(QUESTION_END) +
             rig::Acts{see(BUSY), focus("Retry"), ENTER, gone(BUSY), see(BUSY), ENTER, gone(BUSY),
                       see(BUSY), ENTER, gone(BUSY), see(BUSY), ENTER} +
             fatal(SEE_STILL_BUSY, false),
     .log = Lines{done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\n", done(CMD_PM_CHECK, 0)} +
            repeat({done(CMD_PM_INSTALL, PM_BUSY)}, 5) + Lines{error(MSG_STILL_BUSY), EXIT_1},
     .status = 1,
     .calls = CALLS_CHECKS + repeat({CALL_PM_INSTALL}, 5)},
    {.name = "PmInstallBusyFifthRunWithList",
     .scripts =
         {pm_check({{0, "m gcc\n"}}),
          pm_install(
              {{PM_BUSY, ""}, {PM_BUSY, ""}, {PM_BUSY, ""}, {PM_BUSY, ""}, {PM_BUSY, "m gcc\n"}})},
     .acts = WELCOME_NEXT + next_on(QUESTION_END) +
             rig::Acts{see(BUSY), ENTER, gone(BUSY), see(BUSY), ENTER, gone(BUSY), see(BUSY), ENTER,
                       gone(BUSY), see(BUSY), ENTER} +
             fatal(SEE_STILL_BUSY, false, "gcc"),
     .log = Lines{done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\n", done(CMD_PM_CHECK, 0)} +
            repeat({done(CMD_PM_INSTALL, PM_BUSY)}, 4) +
            Lines{"m gcc\n", done(CMD_PM_INSTALL, PM_BUSY), error(MSG_STILL_BUSY), EXIT_1},
     .status = 1,
     .calls = CALLS_CHECKS + repeat({CALL_PM_INSTALL}, 5)},
    // The script names the holder of the locks: the question does too.
    {.name = "PmInstallBusyNamesTheHolder",
     .scripts = {pm_check({{0, "m gcc\n"}}),
                 pm_install({{PM_BUSY, "! busy 4242 unattended-upgr\n"}, {0, ""}})},
     .acts = WELCOME_NEXT + next_on(QUESTION_END) + rig::Acts{see(BUSY), see(BUSY_HOLDER), ENTER} +
             installed_done(true, false),
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\n", done(CMD_PM_CHECK, 0),
             "! busy 4242 unattended-upgr\n", done(CMD_PM_INSTALL, PM_BUSY),
             done(CMD_PM_INSTALL, 0), done(CMD_INSTALL, 0), done(CMD_PROBE, 1)},
     .calls = CALLS_CHECKS + Lines{CALL_PM_INSTALL, CALL_PM_INSTALL, CALL_INSTALL}},
    // No repository can be reached: the sentence names the fix and the packages.
    {.name = "PmInstallOffline",
     .scripts = {pm_check({{0, "m gcc\n"}}), pm_install({{1, "m gcc\no dkms\n! offline\n"}})},
     .acts = WELCOME_NEXT + next_on(QUESTION_END) +
             rig::Acts{see("connect the virtual"), see_lines({"- gcc", "- dkms"})} +
             fatal("The package repositories cannot be reached", false, "Install these packages"),
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\n", done(CMD_PM_CHECK, 0),
             "m gcc\no dkms\n! offline\n", done(CMD_PM_INSTALL, 1),
             error(msg_offline("- gcc\n- dkms\n")), EXIT_1},
     .status = 1,
     .calls = CALLS_CHECKS + Lines{CALL_PM_INSTALL}},
    // A newer kernel is installed and the running one's headers are not on offer.
    {.name = "PmInstallKernelNewer",
     .scripts = {pm_check({{0, "m linux-headers-6.1.0-9-amd64\n"}}),
                 pm_install(
                     {{1, "m linux-headers-6.1.0-9-amd64\n! kernel-newer 6.1.0-28-amd64\n"}})},
     .acts = WELCOME_NEXT + next_on(QUESTION_END) + rig::Acts{see("6.1.0-28-amd64")} +
             fatal("The package repositories do not offer", false, "Install these packages"),
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m linux-headers-6.1.0-9-amd64\n",
             done(CMD_PM_CHECK, 0),
             "m linux-headers-6.1.0-9-amd64\n! kernel-newer 6.1.0-28-amd64\n",
             done(CMD_PM_INSTALL, 1), error(MSG_KERNEL_NEWER), EXIT_1},
     .status = 1,
     .calls = CALLS_CHECKS + Lines{CALL_PM_INSTALL}},
    {.name = "PmInstallBusyThenSucceeds",
     .scripts = {pm_check({{0, "m gcc\n"}}), pm_install({{PM_BUSY, ""}, {0, ""}})},
     .acts = WELCOME_NEXT + next_on(QUESTION_END) + rig::Acts{see(BUSY), ENTER} +
             installed_done(true, false),
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\n", done(CMD_PM_CHECK, 0),
             done(CMD_PM_INSTALL, PM_BUSY), done(CMD_PM_INSTALL, 0), done(CMD_INSTALL, 0),
             done(CMD_PROBE, 1)},
     .calls = CALLS_CHECKS + Lines{CALL_PM_INSTALL, CALL_PM_INSTALL, CALL_INSTALL}},
    // An earlier attempt's list is never reported for a later silent failure.
    {.name = "PmInstallEarlierTextNotShown",
     .scripts = {pm_check({{0, "m gcc\n"}}), pm_install({{PM_BUSY, "m gcc\n"}, {1, ""}})},
     .acts = WELCOME_NEXT + next_on(QUESTION_END) + rig::Acts{see(BUSY), ENTER} +
             rig::Acts{see(SEE_UNKNOWN)} + fatal(SEE_UNKNOWN, false, "gcc"),
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\n", done(CMD_PM_CHECK, 0), "m gcc\n",
             done(CMD_PM_INSTALL, PM_BUSY), done(CMD_PM_INSTALL, 1), error(MSG_UNKNOWN), EXIT_1},
     .status = 1,
     .calls = CALLS_CHECKS + Lines{CALL_PM_INSTALL, CALL_PM_INSTALL}},
    // The spinner turns while the packages install and is gone by the next screen.
    {.name = "SpinnerTurnsWhilePackagesInstall",
     .scripts = {pm_check({{0, "m gcc\n"}}), pm_install({{0, "o libxrandr2\n", true}})},
     .acts = WELCOME_NEXT + next_on(QUESTION_END) +
             rig::Acts{gone(QUESTION_END), SPINNER_TURNS, RELEASE,
                       see(rig::window_title("Components installation")),
                       absent(NOTICE_DOWNLOADING), ENTER} +
             installed_done(true, false),
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\n", done(CMD_PM_CHECK, 0),
             "o libxrandr2\n", done(CMD_PM_INSTALL, 0), done(CMD_INSTALL, 0), done(CMD_PROBE, 1)},
     .calls = CALLS_CHECKS + Lines{CALL_PM_INSTALL, CALL_INSTALL}},

    // ---- the arrow keys ---------------------------------------------------------------------
    // Between buttons Right and Down move the focus on, Left and Up back; in the list
    // Up and Down choose the entry and stop at its ends (Enter there takes the entry).
    {.name = "ArrowKeysMoveTheFocus",
     .scripts = {},
     .installed = "file",
     .acts = {see(WELCOME), focus("Next >"), press(Key::Right), focus("Cancel"), press(Key::Left),
              focus("Next >"), press(Key::Down), focus("Cancel"), press(Key::Up), focus("Next >"),
              ENTER, see(ACTION_TEXT),
              // past the list's end Down stays on "Remove" (on the buttons, the next
              // Up and Down would reach "Cancel")
              press(Key::Down), press(Key::Up), press(Key::Down), press(Key::Down),
              press(Key::Down), press(Key::Up), press(Key::Down), ENTER, see(TEXT_REMOVED),
              focus("Reboot"), press(Key::Left), focus("Exit"), press(Key::Right), focus("Reboot"),
              press(Key::Up), focus("Exit"), ENTER},
     .log = {done(CMD_XSERVER, 1), done(CMD_REMOVE, 0), done(CMD_PROBE, 1)},
     .calls = {CALL_XSERVER, CALL_REMOVE}},

    // ---- cancel and confirm on every cancellable screen --------------------------------------
    {.name = "WelcomeCancelConfirmed",
     .scripts = {},
     .acts = rig::Acts{see(WELCOME)} + CANCEL_CONFIRMED,
     .log = {EXIT_0},
     .calls = {}},
    {.name = "WelcomeCancelDeclined",
     .scripts = {},
     .driver = true,
     .acts = rig::Acts{see(WELCOME)} + cancel_declined(WELCOME) +
             rig::Acts{tab_to("Next >"), ENTER} + installed_done(false, false),
     .log = LOG_CHECKS_NO_X + Lines{done(CMD_INSTALL, 0), done(CMD_PROBE, 0)},
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL}},
    {.name = "ActionListCancelConfirmed",
     .scripts = {},
     .installed = "file",
     .acts = WELCOME_NEXT + rig::Acts{see(ACTION_TEXT)} + CANCEL_CONFIRMED,
     .log = {EXIT_0},
     .calls = {}},
    {.name = "ActionListCancelDeclined",
     .scripts = {},
     .installed = "file",
     .acts = WELCOME_NEXT + rig::Acts{see(ACTION_TEXT)} + cancel_declined(ACTION_TEXT) +
             rig::Acts{tab_to("Next >"), ENTER} +
             completion(TITLE_UPDATED, TEXT_UPDATED, false, true, false),
     .log = LOG_CHECKS_NO_X + Lines{done(CMD_INSTALL, 0), done(CMD_PROBE, 1)},
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL}},
    {.name = "WarningCancelConfirmed",
     .scripts = {},
     .xserver = true,
     .acts =
         WELCOME_NEXT + rig::Acts{see("Do you want to proceed to installing?")} + CANCEL_CONFIRMED,
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 0), EXIT_0},
     .calls = {CALL_CHECK, CALL_XSERVER}},
    {.name = "WarningCancelDeclined",
     .scripts = {},
     .installed = "file",
     .xserver = true,
     .acts = WELCOME_NEXT + choose_remove() +
             rig::Acts{see("Do you want to proceed to removing?")} +
             cancel_declined("Do you want to proceed to removing?") +
             rig::Acts{tab_to("Next >"), ENTER} +
             completion(TITLE_REMOVED, TEXT_REMOVED, true, true, false),
     .log = {done(CMD_XSERVER, 0), done(CMD_REMOVE, 0)},
     .calls = {CALL_XSERVER, CALL_REMOVE}},
    {.name = "ComponentQuestionCancelConfirmed",
     .scripts = {pm_check({{0, "m gcc\n"}})},
     .acts = WELCOME_NEXT + rig::Acts{see(QUESTION_END)} + CANCEL_CONFIRMED,
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\n", done(CMD_PM_CHECK, 0), EXIT_0},
     .calls = CALLS_CHECKS},
    {.name = "ComponentQuestionCancelDeclined",
     .scripts = {pm_check({{0, "m gcc\n"}})},
     .acts = WELCOME_NEXT + rig::Acts{see(QUESTION_END)} + cancel_declined(QUESTION_END) +
             rig::Acts{tab_to("Next >"), ENTER} + installed_done(true, false),
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\n", done(CMD_PM_CHECK, 0),
             done(CMD_PM_INSTALL, 0), done(CMD_INSTALL, 0), done(CMD_PROBE, 1)},
     .calls = CALLS_CHECKS + Lines{CALL_PM_INSTALL, CALL_INSTALL}},
    // Escape while the package manager runs: the confirmation, and on " Yes " its
    // process group stopped and the run ended as a cancel ends it.
    {.name = "PackageManagerEscapeCancelConfirmed",
     .scripts = {pm_check({{0, "m gcc\n"}}), pm_install(HELD)},
     .acts = WELCOME_NEXT + next_on(QUESTION_END) +
             rig::Acts{see(NOTICE_DOWNLOADING), NOTE_COMMAND_GROUP, press(Key::Escape),
                       see(CONFIRM), focus("No"), tab_to("Yes"), ENTER, COMMAND_GROUP_GONE},
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\n", done(CMD_PM_CHECK, 0),
             "Cancelled by the user while " + CMD_PM_INSTALL +
                 " ran: sending SIGINT to its process group.\n",
             "command " + CMD_PM_INSTALL + " got signal 2\n",
             "The stopped command's process group has ended.\n", EXIT_0},
     .calls = CALLS_CHECKS + Lines{CALL_PM_INSTALL}},
    // Ctrl-C asks the same; a package manager that does not end on SIGINT gets
    // SIGTERM after the grace period.
    {.name = "PackageManagerIgnoringSigintGetsSigterm",
     .scripts = {pm_check({{0, "m gcc\n"}}), pm_install({{0, "", true, "trap '' INT"}})},
     .acts = WELCOME_NEXT + next_on(QUESTION_END) +
             rig::Acts{see(NOTICE_DOWNLOADING), NOTE_COMMAND_GROUP, CTRL_C, see(CONFIRM),
                       tab_to("Yes"), ENTER, COMMAND_GROUP_GONE},
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\n", done(CMD_PM_CHECK, 0),
             "Cancelled by the user while " + CMD_PM_INSTALL +
                 " ran: sending SIGINT to its process group.\n",
             "The stopped command is still running: sending SIGTERM to its process group.\n",
             "command " + CMD_PM_INSTALL + " got signal 15\n",
             "The stopped command's process group has ended.\n", EXIT_0},
     .calls = CALLS_CHECKS + Lines{CALL_PM_INSTALL}},
    // Another key does nothing; Escape and then " No ": the notice turns again and the
    // package manager's run goes on to its end.
    {.name = "PackageManagerEscapeCancelDeclined",
     .scripts = {pm_check({{0, "m gcc\n"}}), pm_install(HELD)},
     .acts = WELCOME_NEXT + next_on(QUESTION_END) +
             rig::Acts{see(NOTICE_DOWNLOADING), press(Key::Down), SPINNER_TURNS, absent(CONFIRM),
                       press(Key::Escape), see(CONFIRM), focus("No"), ENTER, gone(CONFIRM),
                       SPINNER_TURNS, RELEASE} +
             installed_done(true, false),
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\n", done(CMD_PM_CHECK, 0),
             done(CMD_PM_INSTALL, 0), done(CMD_INSTALL, 0), done(CMD_PROBE, 1)},
     .calls = CALLS_CHECKS + Lines{CALL_PM_INSTALL, CALL_INSTALL}},
    {.name = "RetryCancelConfirmed",
     .scripts = {pm_check({{0, "m gcc\n"}}), pm_install({{PM_BUSY, ""}})},
     .acts = WELCOME_NEXT + next_on(QUESTION_END) + rig::Acts{see(BUSY)} + CANCEL_CONFIRMED,
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\n", done(CMD_PM_CHECK, 0),
             done(CMD_PM_INSTALL, PM_BUSY), EXIT_0},
     .calls = CALLS_CHECKS + Lines{CALL_PM_INSTALL}},
    {.name = "RetryCancelDeclined",
     .scripts = {pm_check({{0, "m gcc\n"}}), pm_install({{PM_BUSY, ""}, {0, ""}})},
     .acts = WELCOME_NEXT + next_on(QUESTION_END) + rig::Acts{see(BUSY)} + cancel_declined(BUSY) +
             rig::Acts{tab_to("Retry"), ENTER} + installed_done(true, false),
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\n", done(CMD_PM_CHECK, 0),
             done(CMD_PM_INSTALL, PM_BUSY), done(CMD_PM_INSTALL, 0), done(CMD_INSTALL, 0),
             done(CMD_PROBE, 1)},
     .calls = CALLS_CHECKS + Lines{CALL_PM_INSTALL, CALL_PM_INSTALL, CALL_INSTALL}},

    // ---- the operation's script fails ---------------------------------------------------------
    {.name = "InstallScriptFails",
     .scripts = {operation({{2, "disk full\n"}})},
     .acts = WELCOME_NEXT + fatal("An error occurred when installing Quorvex Tools.", true),
     .log = LOG_CHECKS_NO_X +
            Lines{"disk full\n", done(CMD_INSTALL, 2), error(MSG_INSTALL_FAILED), EXIT_1},
     .status = 1,
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL}},
    {.name = "UpgradeScriptFailsSpeaksOfInstalling",
     .scripts = {operation({{1, ""}})},
     .installed = "symlink",
     .acts = WELCOME_NEXT + choose_upgrade() +
             fatal("An error occurred when installing Quorvex Tools.", true),
     .log = LOG_CHECKS_NO_X + Lines{done(CMD_INSTALL, 1), error(MSG_INSTALL_FAILED), EXIT_1},
     .status = 1,
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL}},
    {.name = "RemoveScriptFails",
     .scripts = {},
     .installed = "file",
     .installed_copy = {{4, ""}},
     .acts = WELCOME_NEXT + choose_remove() +
             fatal("An error occurred when removing Quorvex Tools.", true),
     .log = {done(CMD_XSERVER, 1), done(CMD_REMOVE, 4), error(MSG_REMOVE_FAILED), EXIT_1},
     .status = 1,
     .calls = {CALL_XSERVER, CALL_REMOVE}},
};

// ---- running a row ------------------------------------------------------------------------
// The installer's process: the one whose executable is the fixture's copy. Told by
// the file itself, not by the name of the link: inside a chroot that name is the
// path from the sandbox namespace's own root, outside the chroot.
pid_t installer_pid(const std::string& binary) {
    struct stat wanted;
    if (::stat(binary.c_str(), &wanted) != 0) return -1;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat exe;
        if (::stat((entry.path() / "exe").c_str(), &exe) == 0 && exe.st_dev == wanted.st_dev &&
            exe.st_ino == wanted.st_ino)
            return static_cast<pid_t>(std::stoi(name));
    }
    return -1;
}

// Lowers the installer's limit of open files so that exactly one descriptor stays
// free besides those it holds (the running command's pipes aside): the log can
// still be opened, a command's pipe (two descriptors) cannot.
pid_t starved_pid = -1;
struct rlimit starved_from {};

// The pipes that the installer's running command writes its output to.
std::set<std::string> running_command_pipes(pid_t installer) {
    std::set<std::string> pipes;
    std::string id = std::to_string(installer);
    std::istringstream children(rig::read_file("/proc/" + id + "/task/" + id + "/children"));
    for (pid_t child; children >> child;) {
        for (const char* fd : {"1", "2"}) {
            std::error_code ec;
            auto target =
                std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/fd/" + fd, ec);
            if (!ec) pipes.insert(target.string());
        }
    }
    return pipes;
}

std::string starve_files(rig::Terminal&) {
    pid_t pid = installer_pid(row_package->installer());
    if (pid < 0) return "installer process not found";
    const std::set<std::string> command_pipes = running_command_pipes(pid);
    std::set<int> used;
    std::error_code ec;
    std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(fd_dir, ec)) {
        std::error_code link_ec;
        auto target = std::filesystem::read_symlink(entry.path(), link_ec).string();
        if (command_pipes.count(target) != 0) continue;  // the running command's output
        used.insert(std::stoi(entry.path().filename().string()));
    }
    if (ec) return "cannot list " + fd_dir;
    int free_fd = 0;
    while (used.count(free_fd) != 0) ++free_fd;
    struct rlimit limit {};
    if (prlimit(pid, RLIMIT_NOFILE, nullptr, &limit) != 0) return "cannot read the limit";
    starved_pid = pid;
    starved_from = limit;
    // Two free descriptors: a log entry always finds one, also beside a descriptor the
    // installer holds for a moment, and a command's two pipes never fit.
    limit.rlim_cur = static_cast<rlim_t>(free_fd + 2);
    if (prlimit(pid, RLIMIT_NOFILE, &limit, nullptr) != 0) return "cannot set the limit";
    return "";
}

// The reboot's shell needs descriptors of its own once the probe has failed.
std::string unstarve_files(rig::Terminal&) {
    if (starved_pid < 0 || prlimit(starved_pid, RLIMIT_NOFILE, &starved_from, nullptr) != 0)
        return "cannot restore the limit";
    return "";
}

std::string limit_file_size(rig::Terminal& t) {
    pid_t pid = installer_pid(row_package->installer());
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = t.install_log().size();
    if (pid <= 0 || prlimit(pid, RLIMIT_FSIZE, &limit, nullptr) != 0)
        return "cannot limit the file size";
    return "";
}

// Every change of the frame is recorded (frames last 200 ms, the screen is polled
// far more often), so a frame out of order or left out shows.
std::string spinner_turns(rig::Terminal& t) {
    std::string frames;
    auto frame_now = [&]() -> char {
        auto at = t.find(NOTICE_DOWNLOADING + " ");
        if (!at) return 0;
        std::string cell = t.cell(at->first, at->second + NOTICE_DOWNLOADING.size() + 1).text;
        return cell.size() == 1 ? cell[0] : '?';
    };
    bool turned = t.wait_for(
        [&] {
            char frame = frame_now();
            if (frame != 0 && (frames.empty() || frames.back() != frame)) frames += frame;
            return frames.size() >= 6;
        },
        5s);
    if (!turned) return "the spinner did not turn: frames \"" + frames + "\"";
    if (frames != "/-\\|/-") return "frames in the order \"" + frames + "\"";
    return "";
}

pid_t command_group = -1;

std::string note_command_group(rig::Terminal&) {
    pid_t pid = installer_pid(row_package->installer());
    if (pid < 0) return "installer process not found";
    std::string id = std::to_string(pid);
    std::istringstream children(rig::read_file("/proc/" + id + "/task/" + id + "/children"));
    // The command is its process group's leader.
    if (!(children >> command_group)) return "the installer runs no command";
    return "";
}

// Whether a process of `group` is left, by the group field of every /proc/N/stat.
bool group_alive(pid_t group) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::string stat = rig::read_file((entry.path() / "stat").string());
        std::size_t end = stat.rfind(')');
        if (end == std::string::npos) continue;
        std::istringstream fields(stat.substr(end + 1));
        std::string state;
        pid_t parent = 0, pgrp = 0;
        if (fields >> state >> parent >> pgrp && pgrp == group) return true;
    }
    return false;
}

std::string command_group_gone(rig::Terminal& t) {
    if (command_group <= 0) return "no command group noted";
    if (!t.wait_for([] { return !group_alive(command_group); }, 15s))
        return "process group " + std::to_string(command_group) + " still runs";
    return "";
}

// Names the row in gtest's messages instead of its bytes.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class Scenarios : public ::testing::TestWithParam<Scenario> {};

TEST_P(Scenarios, WholeRun) {
    const Scenario& s = GetParam();
    rig::FixturePackage package;
    package.on("installer/detect-xserver.sh", "-v", {{s.xserver ? 0 : 1, ""}});
    for (const ScriptRule& rule : s.scripts) package.on(rule);
    for (const std::string& script : s.missing) package.remove(script);
    for (const std::string& script : s.not_executable)
        std::filesystem::permissions(package.root() + "/" + script,
                                     std::filesystem::perms::owner_exec |
                                         std::filesystem::perms::group_exec |
                                         std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::remove);

    rig::RunOptions options = package.run_options();
    options.sandbox.printk = s.printk;
    options.sandbox.driver = s.driver;
    options.sandbox.installed = s.installed;
    if (s.installed == "file" || s.installed == "symlink") {
        options.sandbox.installed_from = package.installed_copy_script(
            "--remove", s.installed_copy.empty() ? QUIET : s.installed_copy);
    }
    rig::Terminal t(options);

    row_package = &package;
    ASSERT_TRUE(rig::play(t, s.acts));
    package.release();  // nothing may stay held once the row's acts are done
    std::optional<int> status = t.wait_exit(15s);
    ASSERT_TRUE(status.has_value()) << "the installer did not end\n" << t.dump();
    EXPECT_EQ(*status, s.status) << t.dump();

    Lines entries = rig::log_entries(t.install_log());
    ASSERT_FALSE(entries.empty()) << t.dump();
    EXPECT_EQ(entries.front().rfind("\n\nQuorvex Tools ", 0), 0u) << entries.front();
    EXPECT_EQ(Lines(entries.begin() + 1, entries.end()), s.log) << t.dump();
    EXPECT_EQ(rig::printk_levels(t.printk()), rig::printk_levels(s.printk)) << t.printk();
    EXPECT_EQ(t.shutdown_calls(), s.reboot ? "-r now\n" : "");
    EXPECT_EQ(package.calls(), s.calls);
}

INSTANTIATE_TEST_SUITE_P(Runs, Scenarios, ::testing::ValuesIn(SCENARIOS),
                         [](const auto& info) { return std::string(info.param.name); });

// The suite's checks can fail: a run that shows the welcome page does not pass for
// one that shows something else, and a log that lacks an entry is told apart.
TEST(ScenarioRig, WrongExpectationsAreReported) {
    rig::FixturePackage package;
    rig::Terminal t(package.run_options());
    ASSERT_TRUE(t.wait_for_text(WELCOME)) << t.dump();
    EXPECT_FALSE(rig::perform(t, absent(WELCOME)));
    EXPECT_FALSE(rig::perform(t, focus("Cancel")));
    EXPECT_FALSE(rig::shows_lines(t, {WELCOME, "no such line"}));
    EXPECT_FALSE(rig::perform(t, tab_to("Reboot")));
    ASSERT_TRUE(rig::play(t, CANCEL_CONFIRMED));
    ASSERT_EQ(t.wait_exit(), 0) << t.dump();
}

// A list of missing packages longer than 4 KB: the whole list scrolls, and the question
// is still at its end.
TEST(LongPackageList, KeepsItsQuestion) {
    std::string list;
    for (int i = 0; i < 500; ++i) list += "m libpackage" + std::to_string(i) + "\n";
    ASSERT_GT(list.size(), 4096u);
    rig::FixturePackage package;
    package.on(pm_check({{0, list}}));
    rig::Terminal t(package.run_options());
    auto to_the_end = custom("scroll to the list's end", [](rig::Terminal& term) {
        for (int i = 0; i < 200 && !term.find(QUESTION_END); ++i) {
            term.send("\x1b[6~");  // Page Down
            term.wait_for_text(QUESTION_END, std::chrono::milliseconds(50));
        }
        return term.find(QUESTION_END) ? std::string() : std::string("the question never came");
    });
    ASSERT_TRUE(rig::play(
        t, WELCOME_NEXT + rig::Acts{see(rig::window_title("Component Installation")),
                                    see("- libpackage0"), press(Key::Tab), press(Key::Tab),
                                    to_the_end, see("- libpackage499")}));
}

}  // namespace
