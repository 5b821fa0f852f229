// The installer against its surroundings, on the rig with the real executable in the
// sandbox: termination signals at every kind of moment, terminal resizes, no terminal
// or a small one, a terminal that goes away, a second installer, and scripts that
// write escape sequences to standard error or leave a process holding their output.
// Each run is judged by its exit status, the terminal modes and screen state it
// leaves, the console log level, the whole log and the scripts it called.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "support/expected_steps.hpp"
#include "support/fixture_package.hpp"
#include "support/log_reader.hpp"
#include "support/screen_texts.hpp"
#include "support/session.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal.hpp"

namespace {

using namespace rig::texts;
using namespace rig::records;
using rig::records::operator+;

using namespace std::chrono_literals;
using rig::Key;
using Lines = std::vector<std::string>;

// The entries after the start line.
Lines entries_after_start(const rig::Terminal& t) {
    Lines entries = rig::log_entries(t.install_log());
    if (entries.empty()) return {"(no log)"};
    EXPECT_EQ(entries.front().rfind("\n\nQuorvex Tools ", 0), 0u) << entries.front();
    return Lines(entries.begin() + 1, entries.end());
}

// The terminal as the program found it: modes, cursor shown, normal screen.
void expect_terminal_given_back(const rig::Terminal& t) {
    EXPECT_FALSE(t.initial_tty_modes().empty());
    EXPECT_EQ(t.tty_modes(), t.initial_tty_modes()) << "the terminal's modes were not restored";
    EXPECT_TRUE(t.cursor_visible()) << "the cursor was left hidden";
    EXPECT_FALSE(t.alternate_screen()) << "the alternate screen was left on";
}

void press_enter_on(rig::Terminal& t, const std::string& text) {
    ASSERT_TRUE(rig::play(t, {rig::see(text), rig::press(Key::Enter), rig::gone(text)}));
}

// ---- termination signals: every signal at every kind of moment ------------------------

// Confirmation: the cancel question asked while the package manager runs.
enum class Moment { Dialog, Script, Spinner, Confirmation };

struct SignalCase {
    int number;
    const char* name;
    Moment moment;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name << "/" << int(c.moment); }

class Signals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Signals, EndTheRunWithTheTerminalAndConsoleLevelRestored) {
    const SignalCase& c = GetParam();
    rig::FixturePackage package;
    package.on("install", "--install", {{0, "installed\n", true}});
    const bool package_step = c.moment == Moment::Spinner || c.moment == Moment::Confirmation;
    if (package_step) {
        package.on("installer/pm.sh", "--check", {{0, "m gcc\n"}});
        package.on("installer/pm.sh", "--install", {{0, "o dkms\n", true}});
    }
    rig::Terminal t(package.run_options());

    const std::string received =
        std::string("Received ") + c.name + " (" + std::to_string(c.number) + ")\n";
    const std::string exiting = "Exiting with code " + std::to_string(128 + c.number) + "\n";
    Lines log;
    Lines calls;
    if (c.moment == Moment::Dialog) {
        ASSERT_TRUE(t.wait_for_text(WELCOME)) << t.dump();
        t.send_signal(c.number);
    } else {
        press_enter_on(t, WELCOME);
        if (package_step) press_enter_on(t, QUESTION_END);
        const std::string notice = package_step ? NOTICE_DOWNLOADING : NOTICE_INSTALLING;
        ASSERT_TRUE(t.wait_for_text(notice)) << t.dump();
        if (c.moment == Moment::Confirmation) {
            ASSERT_TRUE(rig::play(t, {rig::press(Key::Escape), rig::see(CONFIRM)}));
        }
        t.send_signal(c.number);
        // At once: the screen is down and the console level back, while the script
        // still runs; it is not killed, and its output still reaches the log.
        ASSERT_TRUE(t.wait_for([&] { return !t.alternate_screen(); }, 5s)) << t.dump();
        EXPECT_TRUE(t.cursor_visible());
        EXPECT_TRUE(t.wait_for([&] { return t.printk() == "7 4 1 7"; }, 5s)) << t.printk();
        EXPECT_TRUE(t.running());
        auto frames_before = t.output().size();
        t.wait_for([] { return false; }, 500ms);
        EXPECT_EQ(t.output().size(), frames_before) << "the installer still draws";
        package.release();
        if (c.moment == Moment::Script) {
            log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1), done(CMD_PM_CHECK, 0), "installed\n",
                   done(CMD_INSTALL, 0)};
            calls = {CALL_CHECK, CALL_XSERVER, CALL_PM_CHECK, CALL_INSTALL};
        } else {
            log = {done(CMD_CHECK, 0),    done(CMD_XSERVER, 1), "m gcc\n",
                   done(CMD_PM_CHECK, 0), "o dkms\n",           done(CMD_PM_INSTALL, 0)};
            calls = {CALL_CHECK, CALL_XSERVER, CALL_PM_CHECK, CALL_PM_INSTALL};
        }
    }
    std::optional<int> status = t.wait_exit(15s);
    ASSERT_TRUE(status.has_value()) << "the installer did not end\n" << t.dump();
    EXPECT_EQ(*status, 128 + c.number) << t.dump();
    expect_terminal_given_back(t);
    EXPECT_EQ(t.printk(), "7 4 1 7");
    EXPECT_EQ(entries_after_start(t), log + Lines({received, exiting})) << t.dump();
    // No script runs after the signal: not the next step, not the driver probe.
    EXPECT_EQ(package.calls(), calls);
    EXPECT_EQ(t.shutdown_calls(), "");
}

std::vector<SignalCase> signal_cases() {
    std::vector<SignalCase> cases;
    for (Moment m : {Moment::Dialog, Moment::Script, Moment::Spinner, Moment::Confirmation}) {
        cases.push_back({SIGHUP, "SIGHUP", m});
        cases.push_back({SIGINT, "SIGINT", m});
        cases.push_back({SIGQUIT, "SIGQUIT", m});
        cases.push_back({SIGTERM, "SIGTERM", m});
    }
    return cases;
}

std::string signal_case_name(const ::testing::TestParamInfo<SignalCase>& info) {
    const char* moments[] = {"Dialog", "Script", "Spinner", "Confirmation"};
    return std::string(info.param.name) + moments[static_cast<int>(info.param.moment)];
}

INSTANTIATE_TEST_SUITE_P(Moments, Signals, ::testing::ValuesIn(signal_cases()), signal_case_name);

// ---- a terminal that goes away ----------------------------------------------------------

// Closing the window with SIGHUP ignored (as under nohup): the page that was open is
// not taken as agreed to, and the run ends through the exit path with status 1,
// without spinning on the dead keyboard.
TEST(Terminal, GoneWhileADialogIsUpEndsTheRunWithStatusOne) {
    rig::FixturePackage package;
    rig::RunOptions options = package.run_options();
    options.ignore_hangup = true;
    rig::Terminal t(options);
    ASSERT_TRUE(t.wait_for_text(WELCOME)) << t.dump();
    t.hang_up();
    std::optional<int> status = t.wait_exit(15s);
    ASSERT_TRUE(status.has_value()) << "the installer did not end\n" << t.dump();
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(entries_after_start(t),
              (Lines{"The terminal can no longer be read.\n", "Exiting with code 1\n"}));
    EXPECT_EQ(t.printk(), "7 4 1 7");
    EXPECT_TRUE(package.calls().empty());
}

// The same with SIGHUP as it comes: the hangup ends the run with 128 + 1.
TEST(Terminal, HangupWhileADialogIsUpEndsTheRunThroughTheExitPath) {
    rig::FixturePackage package;
    rig::Terminal t(package.run_options());
    ASSERT_TRUE(t.wait_for_text(WELCOME)) << t.dump();
    t.hang_up();
    std::optional<int> status = t.wait_exit(15s);
    ASSERT_TRUE(status.has_value()) << "the installer did not end\n" << t.dump();
    EXPECT_EQ(*status, 129);
    EXPECT_EQ(entries_after_start(t), (Lines{"Received SIGHUP (1)\n", "Exiting with code 129\n"}));
    EXPECT_EQ(t.printk(), "7 4 1 7");
    EXPECT_TRUE(package.calls().empty());
}

// Closing the window while a script runs: the script is not in the terminal's reach
// and runs to its end; the installer logs it, then ends with 129. The same when the
// cancel question is up over the package manager's wait: the question is not taken as
// answered either way.
struct HangupCase {
    const char* name;
    bool cancel_question;  // else the operation's script runs under its notice
};

void PrintTo(const HangupCase& c, std::ostream* out) { *out << c.name; }

class HangupWhileAScriptRuns : public ::testing::TestWithParam<HangupCase> {};

TEST_P(HangupWhileAScriptRuns, LetsTheScriptFinishAndLogsIt) {
    const bool asked = GetParam().cancel_question;
    rig::FixturePackage package;
    Lines log = {done(CMD_CHECK, 0), done(CMD_XSERVER, 1)};
    Lines calls = {CALL_CHECK, CALL_XSERVER, CALL_PM_CHECK};
    if (asked) {
        package.on("installer/pm.sh", "--check", {{0, "m gcc\n"}});
        package.on("installer/pm.sh", "--install", {{0, "o dkms\n", true}});
        log = log + Lines{"m gcc\n", done(CMD_PM_CHECK, 0), "o dkms\n", done(CMD_PM_INSTALL, 0)};
        calls.push_back(CALL_PM_INSTALL);
    } else {
        package.on("install", "--install", {{0, "installed\n", true}});
        log = log + Lines{done(CMD_PM_CHECK, 0), "installed\n", done(CMD_INSTALL, 0)};
        calls.push_back(CALL_INSTALL);
    }
    rig::Terminal t(package.run_options());
    press_enter_on(t, WELCOME);
    if (asked) {
        press_enter_on(t, QUESTION_END);
        ASSERT_TRUE(rig::play(
            t, {rig::see(NOTICE_DOWNLOADING), rig::press(Key::Escape), rig::see(CONFIRM)}));
    } else {
        ASSERT_TRUE(t.wait_for_text(NOTICE_INSTALLING)) << t.dump();
    }
    t.hang_up();
    ASSERT_TRUE(t.wait_for([&] { return t.printk() == "7 4 1 7"; }, 5s)) << t.printk();
    EXPECT_TRUE(t.running());
    package.release();
    std::optional<int> status = t.wait_exit(15s);
    ASSERT_TRUE(status.has_value()) << "the installer did not end\n" << t.dump();
    EXPECT_EQ(*status, 129);
    EXPECT_EQ(entries_after_start(t),
              log + Lines({"Received SIGHUP (1)\n", "Exiting with code 129\n"}));
    EXPECT_EQ(package.calls(), calls);
}

INSTANTIATE_TEST_SUITE_P(Terminal, HangupWhileAScriptRuns,
                         ::testing::Values(HangupCase{"UnderItsNotice", false},
                                           HangupCase{"UnderTheCancelQuestion", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- no terminal, or one too small: nothing runs or changes -----------------------------

struct RefusalCase {
    const char* name;
    std::string shell;  // how the installer ("$0") is started; "" for directly
    int rows;
    int cols;
    std::string message;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

const std::string NOT_A_TERMINAL = "The installer must be run in a terminal.\n";
const std::string TOO_SMALL =
    "The terminal is too small for the installer: it needs at least 80 columns and 24 rows.\n";

TEST_P(Refusals, SayWhyAndTouchNothing) {
    const RefusalCase& c = GetParam();
    rig::FixturePackage package;
    rig::TempDir out;
    const std::string stderr_file = out.path() + "/stderr";
    rig::RunOptions options;
    options.rows = c.rows;
    options.cols = c.cols;
    if (c.shell.empty()) {
        options.argv = {package.installer()};
    } else {
        options.argv = {"/bin/sh", "-c", c.shell + " 2>\"$1\"", package.installer(), stderr_file};
    }
    rig::Terminal t(options);
    ASSERT_EQ(t.wait_exit(), 1) << t.dump();
    if (c.shell.empty()) {
        // Standard error is the terminal: the one line, and no screen was started.
        EXPECT_EQ(t.output(), std::string(c.message).insert(c.message.size() - 1, "\r"));
    } else {
        EXPECT_EQ(rig::read_file(stderr_file), c.message);
    }
    EXPECT_FALSE(t.install_log_exists());
    EXPECT_EQ(t.printk(), "7 4 1 7");
    EXPECT_TRUE(package.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, Refusals,
    ::testing::Values(
        RefusalCase{"NoTerminalAtAll", "exec \"$0\" </dev/null >/dev/null", 24, 80, NOT_A_TERMINAL},
        RefusalCase{"OutputNotATerminal", "exec \"$0\" >/dev/null", 24, 80, NOT_A_TERMINAL},
        RefusalCase{"InputNotATerminal", "exec \"$0\" </dev/null", 24, 80, NOT_A_TERMINAL},
        RefusalCase{"TooNarrow", "", 24, 79, TOO_SMALL},
        RefusalCase{"TooLow", "", 23, 80, TOO_SMALL}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- resizes ------------------------------------------------------------------------------

// A resize while a dialog is up and some while the package manager installs (its
// wait is interrupted): the run goes on to its normal end.
TEST(Resize, DuringAStepAndADialogTheRunGoesOn) {
    rig::FixturePackage package;
    package.on("installer/pm.sh", "--check", {{0, "m gcc\n"}});
    package.on("installer/pm.sh", "--install", {{0, "", true}});
    rig::Terminal t(package.run_options());
    ASSERT_TRUE(t.wait_for_text(WELCOME)) << t.dump();
    t.resize(30, 100);
    t.wait_for([] { return false; }, 200ms);
    t.press(Key::Enter);
    // The next dialog comes on a screen laid out for the new size: the help line on
    // its last row, and gone from the old one.
    const std::string help = "<Tab> to switch between elements";
    ASSERT_TRUE(t.wait_for([&] {
        auto at = t.find(help);
        return at && at->first == 29 && t.find(QUESTION_END);
    })) << t.dump();
    EXPECT_EQ(t.row(23).find(help), std::string::npos) << t.dump();
    press_enter_on(t, QUESTION_END);
    ASSERT_TRUE(t.wait_for_text(NOTICE_DOWNLOADING)) << t.dump();
    for (int i = 0; i < 3; ++i) {
        t.resize(24 + i, 80 + i);
        t.wait_for([] { return false; }, 100ms);
    }
    package.release();
    ASSERT_TRUE(t.wait_for_text(CONGRATULATIONS)) << t.dump();
    t.press(Key::Enter);
    ASSERT_EQ(t.wait_exit(), 0) << t.dump();
    EXPECT_EQ(t.shutdown_calls(), "-r now\n");
    EXPECT_EQ(entries_after_start(t),
              (Lines{done(CMD_CHECK, 0), done(CMD_XSERVER, 1), "m gcc\n", done(CMD_PM_CHECK, 0),
                     done(CMD_PM_INSTALL, 0), done(CMD_INSTALL, 0), done(CMD_PROBE, 1),
                     "Guest OS is going to reboot.\n"}))
        << t.dump();
    expect_terminal_given_back(t);
}

// ---- two installers -----------------------------------------------------------------------

// A second installer on the same machine (the same sandbox) while the first shows its
// welcome page: it says so and ends with 1, before it logs or touches anything; the
// first goes on as if it were alone.
TEST(TwoInstallers, TheSecondSaysSoAndTouchesNothing) {
    rig::FixturePackage package;
    rig::TempDir out;
    const std::string second = out.path() + "/second";
    // Without job control a background job's input is /dev/null unless redirected.
    const std::string script =
        "exec 3<&0; \"$0\" <&3 3<&- & first=$!\n"
        "until grep -q 'Installer started' " +
        LOG +
        " 2>/dev/null; do sleep 0.05; done\n"
        // The level goes down once the first one's screen is up.
        "until grep -q '^3' /proc/sys/kernel/printk; do sleep 0.05; done\n"
        "\"$0\" 2>\"$1.err\"; status=$?\n"
        "cat /proc/sys/kernel/printk >\"$1.printk\"; echo $status >\"$1\"\n"
        "wait $first\n";
    rig::RunOptions options;
    options.argv = {"/bin/sh", "-c", script, package.installer(), second};
    rig::Terminal t(options);
    ASSERT_TRUE(t.wait_for_text(WELCOME)) << t.dump();
    ASSERT_TRUE(t.wait_for([&] { return !rig::read_file(second).empty(); })) << t.dump();
    EXPECT_EQ(rig::read_file(second), "1\n");
    EXPECT_EQ(rig::read_file(second + ".err"),
              "Another Quorvex Tools installer is already running.\n");
    // The first one's lowered level is untouched by the second.
    EXPECT_EQ(rig::read_file(second + ".printk"), "3 4 1 7\n");

    t.press(Key::Tab);
    t.press(Key::Enter);
    ASSERT_TRUE(t.wait_for_text(CONFIRM)) << t.dump();
    t.press(Key::BackTab);
    t.press(Key::Enter);
    ASSERT_EQ(t.wait_exit(), 0) << t.dump();
    // One start line, the first installer's cancel, nothing of the second.
    EXPECT_EQ(entries_after_start(t), Lines{"Exiting with code 0\n"});
    EXPECT_EQ(t.printk(), "7 4 1 7");
    EXPECT_TRUE(package.calls().empty());
}

// ---- scripts that misbehave ----------------------------------------------------------------

// Escape sequences a script writes to standard error (a title, a cleared screen) never
// reach the terminal; they land in the log.
TEST(Scripts, StandardErrorReachesTheLogNotTheTerminal) {
    rig::FixturePackage package;
    const std::string noise = "\033]0;pwned\007\033[2J\033[31mEVIL";
    package.on("install", "--install",
               {{0, "installed\n", true, "printf '\\033]0;pwned\\007\\033[2J\\033[31mEVIL' >&2"}});
    rig::RunOptions options = package.run_options();
    options.sandbox.driver = true;  // no reboot offered: " Exit " ends the run
    rig::Terminal t(options);
    press_enter_on(t, WELCOME);
    ASSERT_TRUE(t.wait_for_text(NOTICE_INSTALLING)) << t.dump();
    t.wait_for([] { return false; }, 300ms);
    EXPECT_TRUE(t.find(NOTICE_INSTALLING).has_value()) << t.dump();
    package.release();
    ASSERT_TRUE(t.wait_for_text(CONGRATULATIONS)) << t.dump();
    t.press(Key::Enter);
    ASSERT_EQ(t.wait_exit(), 0) << t.dump();
    EXPECT_EQ(t.title(), "");
    EXPECT_EQ(t.output().find("EVIL"), std::string::npos);
    EXPECT_EQ(entries_after_start(t),
              (Lines{done(CMD_CHECK, 0), done(CMD_XSERVER, 1), done(CMD_PM_CHECK, 0), noise,
                     "installed\n", done(CMD_INSTALL, 0), done(CMD_PROBE, 0)}))
        << t.dump();
}

// A script that leaves a process behind holding its output: the step ends when the
// script exits, with the script's status; the process is left alone.
TEST(Scripts, AStepEndsWhenItsScriptExitsThoughAChildHoldsTheOutput) {
    rig::FixturePackage package;
    rig::TempDir out;
    const std::string child_pid = out.path() + "/child";
    package.on("install", "--install",
               {{0, "installed\n", false, "sleep 120 & echo $! >'" + child_pid + "'"}});
    rig::RunOptions options = package.run_options();
    options.sandbox.driver = true;
    rig::Terminal t(options);
    press_enter_on(t, WELCOME);
    ASSERT_TRUE(t.wait_for_text(CONGRATULATIONS, 10s)) << t.dump();
    const std::string pid = rig::read_file(child_pid);
    ASSERT_FALSE(pid.empty());
    EXPECT_EQ(::kill(std::stoi(pid), 0), 0) << "the process left behind was killed";
    ::kill(std::stoi(pid), SIGKILL);
    t.press(Key::Enter);
    ASSERT_EQ(t.wait_exit(), 0) << t.dump();
    EXPECT_EQ(entries_after_start(t),
              (Lines{done(CMD_CHECK, 0), done(CMD_XSERVER, 1), done(CMD_PM_CHECK, 0), "installed\n",
                     done(CMD_INSTALL, 0), done(CMD_PROBE, 0)}))
        << t.dump();
}

// Stopped (as Ctrl+Z or SIGSTOP does) and continued by a job-control shell, which has
// given the terminal its own modes meanwhile: the dialog takes keys again.
TEST(Terminal, StoppedAndContinuedTheDialogTakesKeysAgain) {
    rig::FixturePackage package;
    rig::Terminal t(package.run_options());
    ASSERT_TRUE(
        rig::play(t, {rig::see("Welcome to Quorvex Tools Installer!"), rig::focus("Next >")}));
    t.send_signal(SIGSTOP);
    ASSERT_TRUE(t.give_back_initial_modes());
    t.send_signal(SIGCONT);
    ASSERT_TRUE(rig::play(t, {rig::press(Key::Tab), rig::focus("Cancel"), rig::press(Key::Tab),
                              rig::focus("Next >")}))
        << t.dump();
    t.send_signal(SIGTERM);
    EXPECT_EQ(t.wait_exit(), 128 + SIGTERM) << t.dump();
    expect_terminal_given_back(t);
}

}  // namespace
