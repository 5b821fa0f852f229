// The unattended run of the real installer and its command line: started in the
// sandbox as a plain process (standard input from /dev/null, its output streams in
// files), or on the terminal rig, and judged by its exit status, its lines on
// standard output and standard error, the install log, the console log levels after
// it, the reboot request and the scripts it called.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/catalogues.hpp"
#include "support/expected_steps.hpp"
#include "support/fixture_package.hpp"
#include "support/log_reader.hpp"
#include "support/process.hpp"
#include "support/sandbox.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal.hpp"

namespace {

using namespace rig::records;
using rig::records::operator+;

namespace fs = std::filesystem;
using rig::FixturePackage;
using rig::pm_check;
using rig::pm_install;
using rig::ScriptRule;
using rig::ScriptStep;
using Lines = std::vector<std::string>;
using Env = std::vector<std::pair<std::string, std::string>>;

// ---- what the installer runs, as the log and the fixture record it -----------------

const Lines CALLS_CHECKS = {CALL_CHECK, CALL_XSERVER, CALL_PM_CHECK};

const Lines LOG_CHECKS_NO_X = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), done(CMD_PM_CHECK, 0)};

// ---- the lines of the contract ---------------------------------------------------------
const std::string REQUIREMENTS_MET = "The system meets the requirements.";
const std::string NO_X = "No X server is running.";
const std::string X_ACCEPTED =
    "An X server is running; going on, as --accept-x-restart allows its restart.";
const std::string NO_PACKAGES = "No distribution packages need to be installed.";
const std::string INSTALLING = "Installing Quorvex Tools.";
const std::string UPGRADING = "Upgrading Quorvex Tools.";
const std::string REMOVING = "Removing Quorvex Tools.";
const std::string INSTALLED = "Quorvex Tools installed.";
const std::string UPGRADED = "Quorvex Tools upgraded.";
const std::string REMOVED = "Quorvex Tools removed.";
const std::string NO_RESTART = "No restart is needed.";
const std::string RESTART_NEEDED = "The virtual machine must be restarted to finish.";
const std::string RESTARTING = "Restarting the virtual machine.";
const Lines CHECKS_NO_X = {REQUIREMENTS_MET, NO_X, NO_PACKAGES};
// The installation as the unattended run starts it: waiting up to a minute for
// another package manager, less when its deadline (--busy-wait) is nearer.
std::string cmd_pm_install(int wait) {
    return wait > 0 ? CMD_PM_INSTALL + " --lock-wait " + std::to_string(wait) : CMD_PM_INSTALL;
}
std::string call_pm_install(int wait) {
    return wait > 0 ? CALL_PM_INSTALL + " --lock-wait " + std::to_string(wait) : CALL_PM_INSTALL;
}
const std::string CMD_PM_INSTALL_60 = cmd_pm_install(60);
const std::string CALL_PM_INSTALL_60 = call_pm_install(60);
const std::string BUSY_WAITING =
    "The package manager is busy: another instance of package manager is running; waiting for it "
    "(1 min left).";
const std::string BUSY_WAITING_NAMED =
    "The package manager is busy: unattended-upgr (process 4242) holds its lock; waiting for it (1 "
    "min left).";

const std::string MSG_REQUIREMENTS =
    "System requirements checks failed. Please go to " + LOG + " for more information.";
const std::string MSG_KERNEL =
    "Current Linux kernel version is not supported. Please go to " + LOG + " for more information.";
const std::string MSG_INSTALL_FAILED =
    "An error occurred when installing Quorvex Tools. Please go "
    "to " +
    LOG + " for more information.";
const std::string MSG_X_RUNNING =
    "An X server is running, and the operation may restart it, which may cause data loss. Save "
    "your data, close all running applications and run the installer again with "
    "--accept-x-restart.";
const std::string MSG_BUSY =
    "The package manager is still busy: another instance of package manager is running. Try "
    "again later.";
const std::string MSG_BUSY_NAMED =
    "The package manager is still busy: unattended-upgr (process 4242) holds its lock. Try again "
    "later.";
const std::string MSG_KERNEL_NEWER =
    "The package repositories do not offer the headers of the running Linux kernel, and a newer "
    "kernel is installed. Restart the virtual machine into kernel 6.1.0-28-amd64, then start the "
    "installer again.";
const std::string MSG_DPKG =
    "An earlier package installation was interrupted. Run \"dpkg --configure -a\", then start the "
    "installer again.";

// ---- running the installer as a plain process -------------------------------------------
using Sandbox = rig::SandboxOptions;

struct Outcome {
    std::optional<int> status;  // nullopt: killed after the deadline
    std::string out;
    std::string err;
    std::string log;  // "" when no log was written
    bool log_exists = false;
    // The levels the run left, without the final newline; with an unreadable printk,
    // what the run wrote there anyway.
    std::string printk;
    std::string shutdown_calls;
    std::string state;  // the state folder, kept until the Outcome's owner goes
};

// Runs `command` in the sandbox with the run's records in `state`: no terminal,
// standard input from /dev/null, a clean environment plus `env`; killed after
// `timeout`.
Outcome run_plain(const std::string& state, const Sandbox& box, const Lines& command,
                  const Env& env = {}, std::chrono::seconds timeout = std::chrono::seconds(90)) {
    rig::CommandOptions options;
    options.env = env;
    options.new_session = true;  // no controlling terminal at all
    options.separate_err = true;
    options.timeout = timeout;
    fs::create_directories(state);
    rig::CommandResult r = rig::run_command(rig::sandboxed_command(box, state, command), options);
    const rig::SandboxRecords records{state};
    Outcome o;
    o.state = state;
    if (!r.timed_out) o.status = r.status;
    o.out = r.out;
    o.err = r.err;
    o.log_exists = records.install_log_exists();
    o.log = records.install_log();
    o.printk = records.printk();
    o.shutdown_calls = records.shutdown_calls();
    return o;
}

// The command that starts the installer, after recording `version` as the installed
// tools' version (inside the sandbox, in its private /usr/lib) when one is given.
Lines installer_command(const std::string& installer, const Lines& args,
                        const std::optional<std::string>& version) {
    Lines command;
    if (version) {
        command = {"/bin/sh", "-c",
                   "printf '%s\\n' \"$1\" >/usr/lib/quorvex-tools/VERSION && shift && exec \"$@\"",
                   "sh", *version};
    }
    command.push_back(installer);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

Lines split_lines(const std::string& text) {
    Lines lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The log's entries after the start entry.
Lines entries_after_start(const std::string& log) {
    Lines entries = rig::log_entries(log);
    if (!entries.empty() && entries.front().find("Installer started.") != std::string::npos)
        entries.erase(entries.begin());
    return entries;
}

std::string describe(const Outcome& o) {
    return "status " + (o.status ? std::to_string(*o.status) : std::string("(killed)")) +
           "\n--- stdout\n" + o.out + "--- stderr\n" + o.err + "--- log\n" + o.log;
}

// ---- the table: one row per status of the contract, and the paths to each ---------------
struct Case {
    const char* name;
    Lines args;  // after --unattended
    std::vector<ScriptRule> scripts = {};
    std::string installed = "none";
    std::optional<std::string> installed_version = {};
    std::vector<ScriptStep> installed_copy = {};
    bool xserver = false;
    bool driver = false;
    int shutdown_status = 0;
    Env env = {};
    int status = 0;
    Lines out = {};
    std::string err = {};  // the whole of standard error
    Lines log = {};        // every entry after the start entry
    Lines calls = {};
    std::string shutdown = {};
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::vector<Case> CASES = {
    // ---- done --------------------------------------------------------------------------
    {.name = "InstallDone",
     .args = {},
     .driver = true,
     .status = 0,
     .out = CHECKS_NO_X + Lines{INSTALLING, INSTALLED, NO_RESTART},
     .log = LOG_CHECKS_NO_X + Lines{done(CMD_INSTALL, 0), done(CMD_PROBE, 0)},
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL}},
    {.name = "UpgradeOfAnotherVersion",
     .args = {},
     .installed = "file",
     .installed_version = "0.9.0",
     .driver = true,
     .status = 0,
     .out = CHECKS_NO_X + Lines{UPGRADING, UPGRADED, NO_RESTART},
     .log = LOG_CHECKS_NO_X + Lines{done(CMD_INSTALL, 0), done(CMD_PROBE, 0)},
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL}},
    {.name = "UpgradeWithoutRecordedVersion",
     .args = {},
     .installed = "symlink",
     .driver = true,
     .status = 0,
     .out = CHECKS_NO_X + Lines{UPGRADING, UPGRADED, NO_RESTART},
     .log = LOG_CHECKS_NO_X + Lines{done(CMD_INSTALL, 0), done(CMD_PROBE, 0)},
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL}},
    {.name = "MissingPackagesInstalledAndRecommendationsPrinted",
     .args = {},
     // An escape sequence in the script's list never reaches the lines.
     .scripts = {pm_check({{0, "m gcc\nm ma\x1b]0;t\x07ke\n"}}),
                 pm_install({{0, "o libxrandr2\no dkms\n"}})},
     .driver = true,
     .status = 0,
     .out = {REQUIREMENTS_MET, NO_X,
             "Installing the missing distribution packages: gcc, ma?]0;t?ke", INSTALLING,
             "Recommended distribution packages: libxrandr2, dkms", INSTALLED, NO_RESTART},
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\nm ma\x1b]0;t\x07ke\n",
             done(CMD_PM_CHECK, 0), "o libxrandr2\no dkms\n", done(CMD_PM_INSTALL_60, 0),
             done(CMD_INSTALL, 0), done(CMD_PROBE, 0)},
     .calls = CALLS_CHECKS + Lines{CALL_PM_INSTALL_60, CALL_INSTALL}},
    // Busy at first, the holder named, within the deadline: a line while it waits.
    {.name = "BusyPackageManagerRetriedThenDone",
     .args = {"--busy-wait=2"},
     .scripts = {pm_check({{0, "m gcc\n"}}),
                 pm_install({{PM_BUSY, "! busy 4242 unattended-upgr\n"}, {0, ""}})},
     .driver = true,
     .status = 0,
     .out = {REQUIREMENTS_MET, NO_X, "Installing the missing distribution packages: gcc",
             BUSY_WAITING_NAMED, INSTALLING, INSTALLED, NO_RESTART},
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\n", done(CMD_PM_CHECK, 0),
             "! busy 4242 unattended-upgr\n", done(cmd_pm_install(2), PM_BUSY),
             done(CMD_PM_INSTALL, 0), done(CMD_INSTALL, 0), done(CMD_PROBE, 0)},
     .calls = CALLS_CHECKS + Lines{call_pm_install(2), CALL_PM_INSTALL, CALL_INSTALL}},
    {.name = "RemoveDone",
     .args = {"--remove"},
     .installed = "file",
     .installed_version = "1.0.0",
     .installed_copy = {{0, "removed\n"}},
     .driver = true,
     .status = 0,
     .out = {NO_X, REMOVING, REMOVED, NO_RESTART},
     .log = {done(CMD_XSERVER, 1), "removed\n", done(CMD_REMOVE, 0), done(CMD_PROBE, 0)},
     .calls = {CALL_XSERVER, CALL_REMOVE}},
    {.name = "RebootRequestedAndMade",
     .args = {"--reboot"},
     .status = 0,
     .out = CHECKS_NO_X + Lines{INSTALLING, INSTALLED, RESTARTING},
     .log = LOG_CHECKS_NO_X + Lines{done(CMD_INSTALL, 0), done(CMD_PROBE, 1), REBOOT},
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL},
     .shutdown = "-r now\n"},
    {.name = "RebootNotNeededNotMade",
     .args = {"--reboot"},
     .driver = true,
     .status = 0,
     .out = CHECKS_NO_X + Lines{INSTALLING, INSTALLED, NO_RESTART},
     .log = LOG_CHECKS_NO_X + Lines{done(CMD_INSTALL, 0), done(CMD_PROBE, 0)},
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL}},

    // ---- done, a reboot is needed ------------------------------------------------------------
    {.name = "InstallRebootNeeded",
     .args = {},
     .status = 3,
     .out = CHECKS_NO_X + Lines{INSTALLING, INSTALLED, RESTART_NEEDED},
     .log = LOG_CHECKS_NO_X + Lines{done(CMD_INSTALL, 0), done(CMD_PROBE, 1)},
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL}},
    {.name = "XServerAcceptedRebootNeeded",
     .args = {"--accept-x-restart"},
     .xserver = true,
     .driver = true,  // with an X server the driver is not asked
     .status = 3,
     .out = {REQUIREMENTS_MET, X_ACCEPTED, NO_PACKAGES, INSTALLING, INSTALLED, RESTART_NEEDED},
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 0), done(CMD_PM_CHECK, 0), done(CMD_INSTALL, 0)},
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL}},
    {.name = "RebootCannotBeStarted",
     .args = {"--reboot"},
     .shutdown_status = 1,
     .status = 3,
     .out = CHECKS_NO_X + Lines{INSTALLING, INSTALLED, RESTARTING},
     .err = "The restart of the virtual machine could not be started.\n",
     .log = LOG_CHECKS_NO_X + Lines{done(CMD_INSTALL, 0), done(CMD_PROBE, 1), REBOOT,
                                    "Error: reboot can not be invoked.\n"},
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL},
     .shutdown = "-r now\n"},

    // ---- nothing to do --------------------------------------------------------------------
    {.name = "SameVersionInstalled",
     .args = {"--reboot"},
     .installed = "file",
     .installed_version = "1.0.0",
     .status = 4,
     .out = {"Quorvex Tools 1.0.0 is already installed: nothing to do."},
     .log = {"This version of Quorvex Tools is already installed: nothing to do.\n", exiting(4)}},
    {.name = "NothingToRemove",
     .args = {"--remove"},
     .status = 4,
     .out = {"Quorvex Tools is not installed: nothing to remove."},
     .log = {"Quorvex Tools is not installed: nothing to remove.\n", exiting(4)}},

    // ---- failed ------------------------------------------------------------------------------
    {.name = "RequirementsNotMet",
     .args = {},
     .scripts = {{"install", "--check", {{1, "too small\n"}}}},
     .status = 1,
     .err = MSG_REQUIREMENTS + "\n",
     .log = {"too small\n", done(CMD_CHECK, 1), error(MSG_REQUIREMENTS), exiting(1)},
     .calls = {CALL_CHECK}},
    {.name = "KernelNotSupported",
     .args = {},
     .scripts = {{"install", "--check", {{KERNEL_NOT_SUPPORTED, ""}}}},
     .status = 1,
     .err = MSG_KERNEL + "\n",
     .log = {done(CMD_CHECK, KERNEL_NOT_SUPPORTED), error(MSG_KERNEL), exiting(1)},
     .calls = {CALL_CHECK}},
    {.name = "XServerRunningNotAccepted",
     .args = {},
     .xserver = true,
     .status = 1,
     .out = {REQUIREMENTS_MET},
     .err = MSG_X_RUNNING + "\n",
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 0), error(MSG_X_RUNNING), exiting(1)},
     .calls = {CALL_CHECK, CALL_XSERVER}},
    {.name = "MissingPackagesForbidden",
     .args = {"--no-packages"},
     .scripts = {pm_check({{0, "m gcc\no dkms\n"}})},
     .status = 1,
     .out = {REQUIREMENTS_MET, NO_X},
     .err = "These distribution packages are missing, and --no-packages forbids installing "
            "them: gcc, dkms\n",
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\no dkms\n", done(CMD_PM_CHECK, 0),
             error("These distribution packages are missing, and --no-packages forbids "
                   "installing them: gcc, dkms"),
             exiting(1)},
     .calls = CALLS_CHECKS},
    {.name = "PackagesFailNamingThem",
     .args = {},
     .scripts = {pm_check({{0, "m gcc\n"}}), pm_install({{1, "m gcc\n"}})},
     .status = 1,
     .out = {REQUIREMENTS_MET, NO_X, "Installing the missing distribution packages: gcc"},
     // The message as the dialog shows it, its list in bullets.
     .err = "An error occurred while installing the following packages:\n- gcc\n\nInstall these "
            "packages manually and start the Quorvex Tools installation again.\n",
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\n", done(CMD_PM_CHECK, 0), "m gcc\n",
             done(CMD_PM_INSTALL_60, 1),
             error("An error occurred while installing the following packages:\n- gcc\n\nInstall "
                   "these packages manually and start the Quorvex Tools installation again."),
             exiting(1)},
     .calls = CALLS_CHECKS + Lines{CALL_PM_INSTALL_60}},
    // The states the script names: their own sentence, and the status that fits.
    {.name = "KernelNewerNeedsARestart",
     .args = {},
     .scripts = {pm_check({{0, "m linux-headers-6.1.0-9-amd64\n"}}),
                 pm_install(
                     {{1, "m linux-headers-6.1.0-9-amd64\n! kernel-newer 6.1.0-28-amd64\n"}})},
     .status = 3,
     .out = {REQUIREMENTS_MET, NO_X,
             "Installing the missing distribution packages: linux-headers-6.1.0-9-amd64"},
     .err = MSG_KERNEL_NEWER + "\n",
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m linux-headers-6.1.0-9-amd64\n",
             done(CMD_PM_CHECK, 0),
             "m linux-headers-6.1.0-9-amd64\n! kernel-newer 6.1.0-28-amd64\n",
             done(CMD_PM_INSTALL_60, 1), error(MSG_KERNEL_NEWER), exiting(3)},
     .calls = CALLS_CHECKS + Lines{CALL_PM_INSTALL_60}},
    {.name = "DpkgInterrupted",
     .args = {},
     .scripts = {pm_check({{0, "m gcc\n"}}), pm_install({{1, "m gcc\n! dpkg-interrupted\n"}})},
     .status = 1,
     .out = {REQUIREMENTS_MET, NO_X, "Installing the missing distribution packages: gcc"},
     .err = MSG_DPKG + "\n",
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\n", done(CMD_PM_CHECK, 0),
             "m gcc\n! dpkg-interrupted\n", done(CMD_PM_INSTALL_60, 1), error(MSG_DPKG),
             exiting(1)},
     .calls = CALLS_CHECKS + Lines{CALL_PM_INSTALL_60}},
    // Any other failure: the manager's own first error line and the log's path.
    {.name = "PackagesFailWithTheManagersLine",
     .args = {},
     .scripts = {pm_check({{0, "m gcc\n"}}),
                 pm_install({{1,
                              "m gcc\n! error E: You don't have enough free space in "
                              "/var/cache/apt/archives/.\n"}})},
     .status = 1,
     .out = {REQUIREMENTS_MET, NO_X, "Installing the missing distribution packages: gcc"},
     .err = "An error occurred while installing the following packages:\n- gcc\n\nThe package "
            "manager said: E: You don't have enough free space in /var/cache/apt/archives/.\nSee " +
            LOG + " for more information.\n",
     .log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\n", done(CMD_PM_CHECK, 0),
             "m gcc\n! error E: You don't have enough free space in /var/cache/apt/archives/.\n",
             done(CMD_PM_INSTALL_60, 1),
             error("An error occurred while installing the following packages:\n- gcc\n\nThe "
                   "package manager said: E: You don't have enough free space in "
                   "/var/cache/apt/archives/.\nSee " +
                   LOG + " for more information."),
             exiting(1)},
     .calls = CALLS_CHECKS + Lines{CALL_PM_INSTALL_60}},
    {.name = "InstallScriptFails",
     .args = {"--reboot"},
     .scripts = {{"install", "--install", {{2, "disk full\n"}}}},
     .status = 1,
     .out = CHECKS_NO_X + Lines{INSTALLING},
     .err = MSG_INSTALL_FAILED + "\n",
     .log = LOG_CHECKS_NO_X +
            Lines{"disk full\n", done(CMD_INSTALL, 2), error(MSG_INSTALL_FAILED), exiting(1)},
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL}},

    // ---- busy ----------------------------------------------------------------------------------
    // Busy until the deadline: a line, then status 5 and the text that says so.
    {.name = "PackageManagerBusyToTheEnd",
     .args = {"--busy-wait=2"},
     .scripts = {pm_check({{0, "m gcc\n"}}), pm_install({{PM_BUSY, ""}})},
     .status = 5,
     .out = {REQUIREMENTS_MET, NO_X, "Installing the missing distribution packages: gcc",
             BUSY_WAITING},
     .err = MSG_BUSY + "\n",
     .log = Lines{done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\n", done(CMD_PM_CHECK, 0),
                  done(cmd_pm_install(2), PM_BUSY), done(CMD_PM_INSTALL, PM_BUSY), error(MSG_BUSY),
                  exiting(5)},
     .calls = CALLS_CHECKS + Lines{call_pm_install(2), CALL_PM_INSTALL}},
    {.name = "NoBusyWaitOneRun",
     .args = {"--busy-wait=0"},
     .scripts = {pm_check({{0, "m gcc\n"}}),
                 pm_install({{PM_BUSY, "! busy 4242 unattended-upgr\n"}})},
     .status = 5,
     .out = {REQUIREMENTS_MET, NO_X, "Installing the missing distribution packages: gcc"},
     .err = MSG_BUSY_NAMED + "\n",
     .log = Lines{done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\n", done(CMD_PM_CHECK, 0),
                  "! busy 4242 unattended-upgr\n", done(CMD_PM_INSTALL, PM_BUSY),
                  error(MSG_BUSY_NAMED), exiting(5)},
     .calls = CALLS_CHECKS + Lines{CALL_PM_INSTALL}},

    // ---- translated like the dialogs
    // --------------------------------------------------------------
    {.name = "GermanLines",
     .args = {},
     .driver = true,
     .env = {{"LANGUAGE", "de"}},
     .status = 0,
     .out = {"Das System erfüllt die Voraussetzungen.", "Es läuft kein X-Server.",
             "Es müssen keine Distributionspakete installiert werden.",
             "Quorvex Tools wird installiert.", "Quorvex Tools wurde installiert.",
             "Ein Neustart ist nicht erforderlich."},
     .log = LOG_CHECKS_NO_X + Lines{done(CMD_INSTALL, 0), done(CMD_PROBE, 0)},
     .calls = CALLS_CHECKS + Lines{CALL_INSTALL}},
};

// Sets up the fixture package for a row.
void prepare(FixturePackage& package, const Case& c, Sandbox& box) {
    // The package tree's catalogues, for the rows that run in another language.
    fs::copy(std::string(QVX_PACKAGE_TREE) + "/resources", package.root() + "/resources",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    for (const ScriptRule& rule : c.scripts) package.on(rule);
    package.on("installer/detect-xserver.sh", "*", {{c.xserver ? 0 : 1, ""}});
    box.installed = c.installed;
    box.driver = c.driver;
    box.shutdown_status = c.shutdown_status;
    if (c.installed == "file" || c.installed == "symlink")
        box.installed_from = package.installed_copy_script("*", c.installed_copy);
}

class Unattended : public ::testing::TestWithParam<Case> {};

TEST_P(Unattended, StatusLinesLogAndCalls) {
    const Case& c = GetParam();
    FixturePackage package;
    Sandbox box;
    prepare(package, c, box);
    rig::TempDir dir("qvx-unattended");
    Lines args = {"--unattended"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome o = run_plain(dir.path() + "/state", box,
                          installer_command(package.installer(), args, c.installed_version), c.env);

    ASSERT_EQ(o.status, c.status) << describe(o);
    EXPECT_EQ(split_lines(o.out), c.out) << describe(o);
    EXPECT_EQ(o.err, c.err) << describe(o);
    EXPECT_EQ(entries_after_start(o.log), c.log) << describe(o);
    EXPECT_EQ(package.calls(), c.calls) << describe(o);
    EXPECT_EQ(o.shutdown_calls, c.shutdown) << describe(o);
    // The console log levels are those before the run, however it ended.
    EXPECT_EQ(rig::printk_levels(o.printk), (std::vector<int>{7, 4, 1, 7})) << describe(o);
    // Plain lines: no escape sequence, no control character but the line ends.
    for (char ch : o.out + o.err) {
        auto byte = static_cast<unsigned char>(ch);
        EXPECT_TRUE(ch == '\n' || (byte >= 0x20 && byte != 0x7f)) << describe(o);
    }
}

INSTANTIATE_TEST_SUITE_P(Contract, Unattended, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// While the run goes on, the console log level is lowered as in the interactive run;
// where it cannot be read, the log says so the same way.
TEST(UnattendedConsoleLevel, LoweredDuringTheRunRestoredAfter) {
    FixturePackage package;
    // The operation's script reports the levels it finds.
    rig::write_file(package.root() + "/install",
                    "#!/bin/sh\n[ \"$1\" = --install ] && cat /proc/sys/kernel/printk\nexit 0\n",
                    0755);
    rig::TempDir dir("qvx-unattended");
    Sandbox box;
    box.driver = true;
    Outcome o = run_plain(dir.path() + "/state", box,
                          installer_command(package.installer(), {"--unattended"}, std::nullopt));
    ASSERT_EQ(o.status, 0) << describe(o);
    Lines entries = entries_after_start(o.log);
    ASSERT_GE(entries.size(), 4u) << describe(o);
    EXPECT_EQ(rig::printk_levels(entries[3]), (std::vector<int>{3, 4, 1, 7})) << describe(o);
    EXPECT_EQ(entries[4], done(CMD_INSTALL, 0)) << describe(o);
    EXPECT_EQ(rig::printk_levels(o.printk), (std::vector<int>{7, 4, 1, 7})) << describe(o);

    rig::TempDir dir2("qvx-unattended");
    box.printk_unreadable = true;
    Outcome u = run_plain(dir2.path() + "/state", box,
                          installer_command(package.installer(), {"--unattended"}, std::nullopt));
    ASSERT_EQ(u.status, 0) << describe(u);
    Lines u_entries = entries_after_start(u.log);
    ASSERT_FALSE(u_entries.empty()) << describe(u);
    EXPECT_EQ(u_entries.front(), "Failed to setup console printk level.\n") << describe(u);
    EXPECT_EQ(u.printk, "") << describe(u);
}

// ---- bad input: one line on standard error, status 2, nothing run ------------------------
struct BadInput {
    const char* name;
    Lines args;
    std::string err;
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

const std::vector<BadInput> BAD_INPUT = {
    {"UnknownOption",
     {"--frobnicate"},
     "quorvex-installer: unrecognized option '--frobnicate' (see --help)\n"},
    {"UnknownShortOption",
     {"-x", "--unattended"},
     "quorvex-installer: unrecognized option '-x' (see --help)\n"},
    {"ValueToAFlag",
     {"--unattended=yes"},
     "quorvex-installer: unrecognized option '--unattended=yes' (see --help)\n"},
    {"AmbiguousAbbreviation",
     {"--unattended", "--re"},
     "quorvex-installer: unrecognized option '--re' (see --help)\n"},
    {"StrayArgument",
     {"--unattended", "now"},
     "quorvex-installer: unexpected argument 'now' (see --help)\n"},
    {"RemoveWithoutUnattended",
     {"--remove"},
     "quorvex-installer: --remove works only with --unattended (see --help)\n"},
    {"RebootWithoutUnattended",
     {"--reboot"},
     "quorvex-installer: --reboot works only with --unattended (see --help)\n"},
    {"AcceptXWithoutUnattended",
     {"--accept-x-restart"},
     "quorvex-installer: --accept-x-restart works only with --unattended (see --help)\n"},
    {"NoPackagesWithoutUnattended",
     {"--no-packages"},
     "quorvex-installer: --no-packages works only with --unattended (see --help)\n"},
    {"NoPackagesWithRemove",
     {"--unattended", "--remove", "--no-packages"},
     "quorvex-installer: --no-packages cannot be combined with --remove (see --help)\n"},
    {"BusyWaitWithoutUnattended",
     {"--busy-wait=60"},
     "quorvex-installer: --busy-wait works only with --unattended (see --help)\n"},
    {"BusyWaitNotANumber",
     {"--unattended", "--busy-wait=ten"},
     "quorvex-installer: --busy-wait needs a number of seconds up to 86400, not 'ten' (see "
     "--help)\n"},
    {"BusyWaitOverADay",
     {"--unattended", "--busy-wait", "86401"},
     "quorvex-installer: --busy-wait needs a number of seconds up to 86400, not '86401' (see "
     "--help)\n"},
    {"HelpWithAnUnknownOption",
     {"--help", "--frobnicate"},
     "quorvex-installer: unrecognized option '--frobnicate' (see --help)\n"},
};

class CommandLine : public ::testing::TestWithParam<BadInput> {};

TEST_P(CommandLine, UsageErrorRunsNothing) {
    const BadInput& c = GetParam();
    FixturePackage package;
    rig::TempDir dir("qvx-unattended");
    Outcome o = run_plain(dir.path() + "/state", Sandbox{},
                          installer_command(package.installer(), c.args, std::nullopt));
    ASSERT_EQ(o.status, 2) << describe(o);
    EXPECT_EQ(o.err, c.err) << describe(o);
    EXPECT_EQ(o.out, "") << describe(o);
    EXPECT_FALSE(o.log_exists) << describe(o);
    EXPECT_EQ(o.printk, "7 4 1 7") << describe(o);
    EXPECT_TRUE(package.calls().empty()) << describe(o);
}

INSTANTIATE_TEST_SUITE_P(BadInput, CommandLine, ::testing::ValuesIn(BAD_INPUT),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineInfo, HelpListsOptionsAndEveryStatusVersionNamesTheBuild) {
    FixturePackage package;
    rig::TempDir dir("qvx-unattended");
    Outcome help =
        run_plain(dir.path() + "/help", Sandbox{},
                  installer_command(package.installer(), {"--unattended", "-h"}, std::nullopt));
    ASSERT_EQ(help.status, 0) << describe(help);
    EXPECT_EQ(help.out.rfind("Usage: quorvex-installer [OPTION]...\n", 0), 0u) << help.out;
    for (const char* text : {"--unattended", "--accept-x-restart", "--no-packages", "--remove",
                             "--reboot", "\n  0  done\n", "\n  1  failed", "\n  2  usage error\n",
                             "\n  3  done; the virtual machine must be restarted",
                             "\n  4  nothing to do", "\n  5  busy", LOG.c_str()})
        EXPECT_NE(help.out.find(text), std::string::npos) << text << "\n" << help.out;
    EXPECT_EQ(help.err, "");
    EXPECT_FALSE(help.log_exists);

    Outcome version =
        run_plain(dir.path() + "/version", Sandbox{},
                  installer_command(package.installer(), {"--version"}, std::nullopt));
    ASSERT_EQ(version.status, 0) << describe(version);
    EXPECT_EQ(version.out.rfind("quorvex-installer (Quorvex Tools) 1.0.0\n", 0), 0u) << version.out;
    EXPECT_FALSE(version.log_exists);
    EXPECT_TRUE(package.calls().empty());
}

// ---- another installer: busy, nothing run ---------------------------------------------------
TEST(UnattendedBesideAnotherInstaller, IsBusyAndRunsNothing) {
    FixturePackage package;
    rig::TempDir dir("qvx-unattended");
    // The lock as a running installer holds it, on the sandbox's private /run.
    Outcome o = run_plain(dir.path() + "/state", Sandbox{},
                          {"/bin/sh", "-c",
                           "mkdir -m 700 /run/quorvex-tools && "
                           "exec 9>/run/quorvex-tools/install.lock && flock -n 9 && exec \"$@\"",
                           "sh", package.installer(), "--unattended"});
    ASSERT_EQ(o.status, 5) << describe(o);
    EXPECT_EQ(o.err, "Another Quorvex Tools installer is already running.\n") << describe(o);
    EXPECT_EQ(o.out, "") << describe(o);
    EXPECT_FALSE(o.log_exists) << describe(o);
    EXPECT_EQ(o.printk, "7 4 1 7") << describe(o);
    EXPECT_TRUE(package.calls().empty()) << describe(o);
}

// A reader of standard output that is gone before the first line: the run still ends
// as it would have, with the console level restored and its status.
TEST(UnattendedOutputReaderGone, TheRunGoesOnAndRestoresTheLevel) {
    FixturePackage package;
    rig::TempDir dir("qvx-unattended");
    const std::string status_file = dir.path() + "/installer-status";
    Sandbox box;
    box.driver = true;
    Outcome o = run_plain(dir.path() + "/state", box,
                          {"/bin/sh", "-c", "(\"$@\"; echo $? >\"$0\") | true", status_file,
                           package.installer(), "--unattended"});
    ASSERT_EQ(o.status, 0) << describe(o);
    EXPECT_EQ(rig::read_file(status_file), "0\n") << describe(o);
    EXPECT_EQ(o.printk, "7 4 1 7") << describe(o);
    Lines entries = entries_after_start(o.log);
    ASSERT_FALSE(entries.empty()) << describe(o);
    EXPECT_EQ(entries.back(), done(CMD_PROBE, 0)) << describe(o);
}

// ---- with a terminal attached: the same run, no screen ----------------------------------------
TEST(UnattendedOnATerminal, BehavesAsWithout) {
    FixturePackage package;
    package.on("install", "--check", {{0, "ok\n"}});
    rig::RunOptions options;
    options.argv = {package.installer(), "--unattended"};
    rig::Terminal t(options);
    ASSERT_EQ(t.wait_exit(std::chrono::seconds(30)), std::optional<int>(3)) << t.dump();
    ASSERT_TRUE(t.wait_for_text(RESTART_NEEDED)) << t.dump();
    // The lines on the screen as a plain run writes them; no screen was drawn: not a
    // single escape sequence reached the terminal.
    const Lines expected = CHECKS_NO_X + Lines{INSTALLING, INSTALLED, RESTART_NEEDED};
    std::string text;
    for (const std::string& line : expected) text += line + "\r\n";
    EXPECT_EQ(t.output(), text) << t.dump();
    EXPECT_EQ(entries_after_start(t.install_log()),
              (Lines{"ok\n", done(CMD_CHECK, 0), done(CMD_XSERVER, 1), done(CMD_PM_CHECK, 0),
                     done(CMD_INSTALL, 0), done(CMD_PROBE, 1)}))
        << t.dump();
    EXPECT_EQ(rig::printk_levels(t.printk()), (std::vector<int>{7, 4, 1, 7}));
    EXPECT_EQ(t.shutdown_calls(), "");
}

// ---- the real package tree: the recorded version makes the second run a no-op ------------------
TEST(UnattendedRealPackage, InstallThenNothingToDoThenRemove) {
    rig::TempDir dir("qvx-unattended");
    const std::string root = dir.path() + "/package";
    fs::copy(QVX_PACKAGE_TREE, root, fs::copy_options::recursive);
    // pm.sh would reach this machine's package manager, and the X server probe answers
    // for this machine: both are the fixture's stand-ins (nothing missing, no X server).
    FixturePackage stand_ins;
    for (const char* script : {"installer/pm.sh", "installer/detect-xserver.sh"})
        fs::copy_file(stand_ins.root() + "/" + script, root + "/" + script,
                      fs::copy_options::overwrite_existing);
    const std::string installer = root + "/installer/quorvex-installer";
    // Four runs in one sandbox, so that each finds what the one before left.
    const std::string script =
        "for args in '' '' '--remove' '--remove'; do\n"
        "  \"$0\" --unattended $args; echo \"status $?\"\n"
        "  cat /usr/lib/quorvex-tools/VERSION 2>/dev/null || echo 'no version'\n"
        "done\n";
    Outcome o = run_plain(dir.path() + "/state", Sandbox{}, {"/bin/sh", "-c", script, installer});
    ASSERT_EQ(o.status, 0) << describe(o);
    const Lines expected =
        CHECKS_NO_X + Lines{INSTALLING, INSTALLED, RESTART_NEEDED, "status 3", "1.0.0"} +
        Lines{"Quorvex Tools 1.0.0 is already installed: nothing to do.", "status 4", "1.0.0"} +
        Lines{NO_X, REMOVING, REMOVED, RESTART_NEEDED, "status 3", "no version"} +
        Lines{"Quorvex Tools is not installed: nothing to remove.", "status 4", "no version"};
    EXPECT_EQ(split_lines(o.out), expected) << describe(o);
    EXPECT_EQ(o.err, "") << describe(o);
}

// ---- run as root on a machine other users share --------------------------------------------
// Each row plants what another user (or a cut run) could leave, runs the installer
// unattended and judges the outcome.
struct Hostile {
    const char* name;
    bool log_allowed = false;  // the row put something at the log's path, or a refusal logs
    // Plants in the fixture package (`dir` is the fixture's folder, the package
    // root's parent); answers the shell code run in the sandbox before the installer.
    std::function<std::string(FixturePackage& package, const std::string& dir)> plant;
    Env env = {};
    Lines args = {};
    std::string installed = "none";
    int status = 1;
    // Standard error, with "{ROOT}" for the package root and "{DIR}" for its folder;
    // nullopt: not judged.
    std::optional<std::string> err = "";
    bool scripts_run = false;
    std::function<void(const Outcome&, FixturePackage&, const std::string& dir)> check = {};
};

void PrintTo(const Hostile& c, std::ostream* os) { *os << c.name; }

std::string untrusted(const std::string& path) {
    return "The installer stops: " + path +
           " can be changed by a user other than root. Unpack the package into a folder that "
           "only root can write to and start it again.\n";
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// Runs `code` as nobody (root runs the tests; elsewhere the row is skipped).
std::string as_nobody(const std::string& code) {
    return "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c " + rig::sh_quote(code);
}

const std::string LOG_FILE = "/var/log/quorvex-tools-install.log";

const std::vector<Hostile> HOSTILE = {
    {.name = "PackageFileOwnedByAnotherUser",
     .plant =
         [](FixturePackage& p, const std::string&) {
             EXPECT_EQ(::chown((p.root() + "/installer/pm.sh").c_str(), rig::NOBODY, rig::NOBODY),
                       0);
             return std::string();
         },
     .err = untrusted("{ROOT}/installer/pm.sh")},
    {.name = "ScriptWritableByGroup",
     .plant =
         [](FixturePackage& p, const std::string&) {
             EXPECT_EQ(::chmod((p.root() + "/install").c_str(), 0775), 0);
             return std::string();
         },
     .err = untrusted("{ROOT}/install")},
    {.name = "PackageRootWritableByOthers",
     .plant =
         [](FixturePackage& p, const std::string&) {
             EXPECT_EQ(::chmod(p.root().c_str(), 0777), 0);
             return std::string();
         },
     .err = untrusted("{ROOT}")},
    {.name = "FolderAboveWritableByOthers",
     .plant =
         [](FixturePackage&, const std::string& dir) {
             EXPECT_EQ(::chmod(dir.c_str(), 0777), 0);
             return std::string();
         },
     .err = untrusted("{DIR}")},
    // The sudo user's own unpacked package is trusted as root's is.
    {.name = "PackageOfTheUserSudoNames",
     .plant =
         [](FixturePackage& p, const std::string&) {
             EXPECT_EQ(::chown((p.root() + "/install").c_str(), rig::NOBODY, rig::NOBODY), 0);
             return std::string();
         },
     .env = {{"SUDO_UID", std::to_string(rig::NOBODY)}},
     .status = 3,
     .scripts_run = true},
    // The caller's environment: the scripts get a fixed PATH and none of the variables
    // that change what a shell or the loader does; locale and proxies stay.
    {.name = "ScriptsGetAFixedEnvironment",
     .plant =
         [](FixturePackage& p, const std::string& dir) {
             p.on("install", "--check", {{0, "", false, "env >'" + dir + "/env'\n"}});
             // Set for the installer alone: the loader of a dynamic build says once that
             // it cannot preload the file (standard error is not judged).
             return std::string(
                 "export LD_PRELOAD=/tmp/qvx-planted/x.so "
                 "LD_LIBRARY_PATH=/tmp/qvx-planted");
         },
     .env = {{"PATH", "/tmp/qvx-planted:/usr/bin:/bin"},
             {"IFS", "/"},
             {"ENV", "/tmp/qvx-planted/env"},
             {"BASH_ENV", "/tmp/qvx-planted/env"},
             {"CDPATH", "/tmp"},
             {"https_proxy", "http://127.0.0.1:3128"},
             {"NO_PROXY", "localhost"},
             {"LC_MESSAGES", "C.UTF-8"}},
     .status = 3,
     .err = std::nullopt,
     .scripts_run = true,
     .check =
         [](const Outcome& o, FixturePackage&, const std::string& dir) {
             Lines env = split_lines(rig::read_file(dir + "/env"));
             ASSERT_FALSE(env.empty()) << describe(o);
             auto has = [&](const std::string& entry) {
                 return std::find(env.begin(), env.end(), entry) != env.end();
             };
             EXPECT_TRUE(has("PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"))
                 << rig::read_file(dir + "/env");
             for (const char* name :
                  {"LD_PRELOAD=", "LD_LIBRARY_PATH=", "IFS=", "ENV=", "BASH_ENV=", "CDPATH="}) {
                 for (const std::string& entry : env) {
                     EXPECT_NE(entry.rfind(name, 0), 0u) << entry;
                 }
             }
             EXPECT_TRUE(has("https_proxy=http://127.0.0.1:3128"));
             EXPECT_TRUE(has("NO_PROXY=localhost"));
             EXPECT_TRUE(has("LC_MESSAGES=C.UTF-8"));
         }},
    // A link at the log's path is never followed: the run stops before anything,
    // saying so, and the link's target stays as it was.
    {.name = "LinkAtTheLogPath",
     .log_allowed = true,
     .plant =
         [](FixturePackage&, const std::string& dir) {
             EXPECT_TRUE(rig::write_file(dir + "/target", "kept\n"));
             return "ln -s '" + dir + "/target' " + LOG_FILE;
         },
     .err = "The install log " + LOG_FILE +
            " cannot be written (Too many levels of symbolic links). The installer stops before "
            "changing anything.\n",
     .check =
         [](const Outcome& o, FixturePackage&, const std::string& dir) {
             EXPECT_EQ(rig::read_file(dir + "/target"), "kept\n") << describe(o);
         }},
    {.name = "LogOwnedByAnotherUser",
     .log_allowed = true,
     .plant = [](FixturePackage&,
                 const std::string&) { return ": >" + LOG_FILE + " && chown 65534 " + LOG_FILE; },
     .err = "The install log " + LOG_FILE +
            " cannot be written (Operation not permitted). The installer stops before changing "
            "anything.\n"},
    {.name = "LogThatCannotBeWritten",
     .log_allowed = true,
     .plant = [](FixturePackage&, const std::string&) { return "mkdir " + LOG_FILE; },
     .err = "The install log " + LOG_FILE +
            " cannot be written (Is a directory). The installer stops before changing "
            "anything.\n"},
    // The one-at-a-time lock: another user can neither hold it (a shared lock, as on
    // the world-writable /run/lock) nor put something in its way.
    {.name = "LockHeldByAnotherUser",
     .plant =
         [](FixturePackage&, const std::string&) {
             // Where a lock on the world-writable /run/lock was, and where it is now.
             const std::string hold =
                 "for f in /run/lock/quorvex-tools-install.lock /run/quorvex-tools/install.lock; "
                 "do "
                 "(exec 8>>$f && flock -s 8 && sleep 5) 2>/dev/null & done";
             return "chmod 1777 /run/lock && " + as_nobody(hold) + "; sleep 0.5";
         },
     .status = 3,
     .scripts_run = true},
    {.name = "FolderAtTheLockPath",
     .plant =
         [](FixturePackage&, const std::string&) {
             return std::string(
                 "mkdir -p /run/quorvex-tools/install.lock "
                 "/run/lock/quorvex-tools-install.lock");
         },
     .err = "The installer cannot take its lock /run/quorvex-tools/install.lock (Is a "
            "directory), so it cannot make sure that it runs alone.\n"},
    // Only language names choose a catalogue: a path in LANGUAGE is dropped.
    {.name = "PathInLanguage",
     .plant =
         [](FixturePackage& p, const std::string& dir) {
             rig::write_catalogue(dir + "/evil", {{"Installing Quorvex Tools.", "PLANTED"}});
             (void)p;
             return std::string();
         },
     .env = {{"LANGUAGE", "../../evil/xx"}},
     .status = 3,
     .scripts_run = true,
     .check =
         [](const Outcome& o, FixturePackage&, const std::string&) {
             EXPECT_EQ(o.out.find("PLANTED"), std::string::npos) << describe(o);
             EXPECT_NE(o.out.find(INSTALLING), std::string::npos) << describe(o);
         }},
    // A translation whose format reads more arguments than its msgid gives is not
    // used: the English text comes instead.
    {.name = "TranslationWithAnotherFormat",
     .plant =
         [](FixturePackage& p, const std::string&) {
             rig::write_catalogue(p.root() + "/resources",
                                  {{"Recommended distribution packages: %s", "%s%s%s%s%s%s%s%s%n"},
                                   {"Installing Quorvex Tools.", "Einrichten."}});
             p.on("installer/pm.sh", "--check", {{0, "m gcc\n"}});
             p.on("installer/pm.sh", "--install", {{0, "o dkms\n"}});
             return std::string();
         },
     .env = {{"LANGUAGE", "xx"}},
     .status = 3,
     .scripts_run = true,
     .check =
         [](const Outcome& o, FixturePackage&, const std::string&) {
             EXPECT_NE(o.out.find("Einrichten."), std::string::npos) << describe(o);
             EXPECT_NE(o.out.find("Recommended distribution packages: dkms"), std::string::npos)
                 << describe(o);
         }},

    // A cut run of the install script left its staging folder: the tree may be
    // mixed, so the operation runs (the script finishes or rolls back), never "nothing
    // to do".
    {.name = "InterruptedUpgradeIsNotNothingToDo",
     .plant =
         [](FixturePackage&, const std::string&) {
             return std::string(
                 "printf '1.0.0\\n' >/usr/lib/quorvex-tools/VERSION && "
                 "mkdir /usr/lib/.quorvex-tools.Ab12Cd");
         },
     .installed = "file",
     .status = 3,
     .scripts_run = true,
     .check =
         [](const Outcome& o, FixturePackage& p, const std::string&) {
             Lines calls = p.calls();
             EXPECT_NE(std::find(calls.begin(), calls.end(), CALL_INSTALL), calls.end())
                 << describe(o);
             EXPECT_NE(o.out.find(UPGRADED), std::string::npos) << describe(o);
         }},
    {.name = "InterruptedRemovalIsFinished",
     .plant =
         [](FixturePackage&, const std::string&) {
             return std::string("mkdir /usr/lib/.quorvex-tools.Ab12Cd");
         },
     .args = {"--remove"},
     .status = 3,
     .scripts_run = true,
     .check =
         [](const Outcome& o, FixturePackage& p, const std::string&) {
             EXPECT_EQ(p.calls(), (Lines{CALL_XSERVER, "install --remove"})) << describe(o);
             EXPECT_NE(o.out.find(REMOVED), std::string::npos) << describe(o);
         }},
    // A newer version installed: unattended, no downgrade unless the option allows it.
    {.name = "DowngradeRefused",
     .log_allowed = true,
     .plant =
         [](FixturePackage&, const std::string&) {
             return std::string("printf '1.10.0\\n' >/usr/lib/quorvex-tools/VERSION");
         },
     .installed = "file",
     .err = "Quorvex Tools 1.10.0 is installed, which is newer than this package's 1.0.0: the "
            "unattended installer does not downgrade it unless --allow-downgrade is given. The "
            "interactive installer offers the downgrade as an upgrade.\n"},
    {.name = "DowngradeAllowed",
     .plant =
         [](FixturePackage&, const std::string&) {
             return std::string("printf '1.10.0\\n' >/usr/lib/quorvex-tools/VERSION");
         },
     .args = {"--allow-downgrade"},
     .installed = "file",
     .status = 3,
     .scripts_run = true},
    // The install script waited too long for another run of it: busy, not failed.
    {.name = "InstallScriptBusy",
     .plant =
         [](FixturePackage& p, const std::string&) {
             p.on("install", "--install", {{5, "held too long\n"}});
             return std::string();
         },
     .status = 5,
     .err = "Another run of the install script has been running for a long time. Try again "
            "later.\n",
     .scripts_run = true},

    // A script's output in a message on standard error is shown as standard output's
    // lines are: no escape sequence reaches the caller's terminal.
    {.name = "ScriptOutputOnStandardErrorFiltered",
     .log_allowed = true,
     .plant =
         [](FixturePackage& p, const std::string&) {
             p.on("installer/pm.sh", "--check", {{0, "m gcc\n"}});
             p.on("installer/pm.sh", "--install", {{1, "m \x1b]0;pwned\x07\x1b[31mgcc\n"}});
             return std::string();
         },
     .err = "An error occurred while installing the following packages:\n- ?]0;pwned??[31mgcc\n\n"
            "Install these packages manually and start the Quorvex Tools installation again.\n",
     .scripts_run = true},

    // Too few open files: said as such, never as a failed requirement check; a soft
    // limit below what a run needs is raised.
    {.name = "TooFewOpenFiles",
     .plant = [](FixturePackage&, const std::string&) { return std::string("ulimit -n 12"); },
     .err = "The installer needs at least 64 open files, and the limit (ulimit -n) allows only "
            "12. Raise it and start the installer again.\n"},
    {.name = "SoftLimitOnOpenFilesRaised",
     .plant = [](FixturePackage&, const std::string&) { return std::string("ulimit -S -n 12"); },
     .status = 3,
     .scripts_run = true},
};

class HostileSurroundings : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileSurroundings, NeverRunAnotherUsersCodeNorGoOnBlind) {
    const Hostile& c = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << rig::kOtherUserNeedsRoot;
    FixturePackage package;
    const std::string dir = fs::path(package.root()).parent_path().string();
    const std::string code = c.plant(package, dir);
    rig::TempDir state_dir("qvx-unattended");
    Sandbox box;
    box.installed = c.installed;
    Lines command = {
        "/bin/sh",           "-c",          (code.empty() ? "" : code + "\n") + "exec \"$@\"", "sh",
        package.installer(), "--unattended"};
    command.insert(command.end(), c.args.begin(), c.args.end());
    Outcome o = run_plain(state_dir.path() + "/state", box, command, c.env);
    // Whatever the row did, the directory goes back to the caller's alone.
    ::chmod(dir.c_str(), 0700);
    ASSERT_EQ(o.status, c.status) << describe(o);
    if (c.err) {
        EXPECT_EQ(o.err, replace_all(replace_all(*c.err, "{ROOT}", package.root()), "{DIR}", dir))
            << describe(o);
    }
    EXPECT_EQ(!package.calls().empty(), c.scripts_run) << describe(o);
    if (!c.scripts_run && !c.log_allowed) {
        EXPECT_FALSE(o.log_exists) << describe(o);
    }
    EXPECT_EQ(o.printk, "7 4 1 7") << describe(o);
    if (c.check) c.check(o, package, dir);
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileSurroundings, ::testing::ValuesIn(HOSTILE),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- random cuts: the whole run killed at random moments ----------------------------------
// The real package's upgrade and removal, each started in a pid namespace of its own
// that is killed outright at a random moment (the installer, the install script and
// everything they started at once, as a power cut would), then run again: the run
// after a cut never reads a mixed tree as done, and leaves the whole new tree (or,
// for a removal, nothing of the installation).
TEST(UnattendedRandomCuts, NeverEndInNothingToDoOverAMixedTree) {
    rig::TempDir dir("qvx-unattended");
    const std::string root = dir.path() + "/package";
    const std::string old_root = dir.path() + "/old";
    fs::copy(QVX_PACKAGE_TREE, root, fs::copy_options::recursive);
    FixturePackage stand_ins;
    for (const char* script : {"installer/pm.sh", "installer/detect-xserver.sh"})
        fs::copy_file(stand_ins.root() + "/" + script, root + "/" + script,
                      fs::copy_options::overwrite_existing);
    // Many files, so that a cut lands inside the swap as often as not.
    fs::create_directories(root + "/payload/lib");
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(rig::write_file(root + "/payload/lib/part" + std::to_string(i), "new\n"));
    fs::copy(root, old_root, fs::copy_options::recursive);
    ASSERT_TRUE(rig::write_file(old_root + "/payload/VERSION", "0.9.0\n"));
    for (int i = 0; i < 40; i += 2)
        ASSERT_TRUE(rig::write_file(old_root + "/payload/lib/part" + std::to_string(i), "old\n"));
    ASSERT_TRUE(rig::write_file(old_root + "/payload/lib/only-old", "old\n"));

    const std::string script = R"SH(
inst=$1/installer/quorvex-installer old=$2 rounds=$3 budget=$4 fewest=$5
tree() { (cd /usr/lib/quorvex-tools 2>/dev/null && find . -type f -exec cksum {} + | sort); }
reset() { "$inst" --unattended --remove >/dev/null 2>&1; "$old/install" --install >/dev/null 2>&1; }
reset
"$inst" --unattended >/dev/null 2>&1
tree >/tmp/qvx-new-tree
cut() { # cut ARGS...: the run killed after a random pause of up to 0.4 s
  unshare --pid --fork --kill-child "$inst" --unattended "$@" >/dev/null 2>&1 &
  u=$!
  sleep "0.$(printf %03d $((RANDOM % 400)))"
  kill -9 "$u" 2>/dev/null
  wait "$u" 2>/dev/null
  # The namespace's processes die as their parent does: once both locks are free.
  for l in /run/quorvex-tools/install.lock /run/quorvex-tools/install-script.lock; do
    [ -e "$l" ] && flock "$l" true
  done
}
# FEWEST rounds whatever the time, then as many as the time budget allows, at most
# ROUNDS: a loaded machine runs fewer, never too few.
for r in $(seq "$rounds"); do
  [ "$r" -le "$fewest" ] || [ "$SECONDS" -lt "$budget" ] || break
  reset
  cut
  "$inst" --unattended >/dev/null 2>&1
  s=$?
  if tree | cmp -s - /tmp/qvx-new-tree; then echo "upgrade $s whole"; else echo "upgrade $s MIXED"; fi
  cut --remove
  "$inst" --unattended --remove >/dev/null 2>&1
  s=$?
  if [ -z "$(tree)" ]; then echo "removal $s gone"; else echo "removal $s LEFT"; fi
done
)SH";
    // Rounds as time allows (a sanitizer build runs slower), and never too few.
    const int rounds = 40;
    const std::size_t fewest = 4;
    Outcome o = run_plain(dir.path() + "/state", Sandbox{},
                          {"/bin/bash", "-c", script, "bash", root, old_root,
                           std::to_string(rounds), "60", std::to_string(fewest)},
                          {}, std::chrono::seconds(240));
    ASSERT_EQ(o.status, 0) << describe(o);
    Lines lines = split_lines(o.out);
    ASSERT_GE(lines.size(), 2 * fewest) << describe(o);
    ASSERT_EQ(lines.size() % 2, 0u) << describe(o);
    int cut_before_end = 0;
    for (const std::string& line : lines) {
        // Status 4 only over a whole tree; any other run ends done (0 or 3).
        const bool upgrade = line.rfind("upgrade ", 0) == 0;
        EXPECT_TRUE(line == (upgrade ? "upgrade 3 whole" : "removal 3 gone") ||
                    line == (upgrade ? "upgrade 4 whole" : "removal 4 gone"))
            << line << "\n"
            << o.out;
        if (line == "upgrade 3 whole" || line == "removal 3 gone") ++cut_before_end;
    }
    // The cuts did land before runs ended, or the test proves nothing.
    EXPECT_GT(cut_before_end, static_cast<int>(lines.size()) / 8) << o.out;
}

// ---- a run killed outright: the next one restores the machine's own level --------------------
TEST(UnattendedConsoleLevel, AfterAKilledRunTheNextRestoresTheMachinesOwnLevel) {
    FixturePackage package;
    const std::string dir = fs::path(package.root()).parent_path().string();
    package.on("install", "--install",
               {{0, "", true, ": >'" + dir + "/holding'\n"}, {0, "installed\n"}});
    const std::string script = R"SH(
"$1" --unattended >/dev/null 2>&1 & p=$!
n=0; while [ ! -e "$2/holding" ] && [ $n -lt 400 ]; do sleep 0.05; n=$((n + 1)); done
echo "during $(cat /proc/sys/kernel/printk)"
kill -9 "$p"; wait "$p"
: >"$2/rig/release"
echo "after the kill $(cat /proc/sys/kernel/printk)"
"$1" --unattended >/dev/null 2>&1; echo "next run $?"
echo "after the next run $(cat /proc/sys/kernel/printk)"
ls /run/quorvex-tools
)SH";
    rig::TempDir state("qvx-unattended");
    Outcome o = run_plain(state.path() + "/state", Sandbox{},
                          {"/bin/sh", "-c", script, "sh", package.installer(), dir});
    ASSERT_EQ(o.status, 0) << describe(o);
    EXPECT_EQ(split_lines(o.out), (Lines{"during 3 4 1 7", "after the kill 3 4 1 7", "next run 3",
                                         "after the next run 7 4 1 7", "install.lock"}))
        << describe(o);
    EXPECT_NE(o.log.find("Console log levels 7 4 1 7 recorded by an earlier run"),
              std::string::npos)
        << describe(o);
}

}  // namespace
