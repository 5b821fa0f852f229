// The flow's order of steps, played in-process on the scripted frontend and shell:
// which steps run for which action, when a run has nothing to do, the package step's
// retries while another package manager runs, and the route of every failure. The
// end-to-end suites show the same runs on the real screens; these show the order
// itself, in milliseconds.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "build_info.hpp"
#include "frontends/frontend.hpp"
#include "prereq/packages.hpp"
#include "support/expected_steps.hpp"
#include "support/scripted_frontend.hpp"

namespace {

using rig::CommandAnswer;
using rig::FlowPlay;
using rig::FlowScript;
using namespace rig::records;
using Steps = std::vector<std::string>;

// Builds the text the played flow records for a finished command, so expectations can be compared
// with `==`. A check that exits 101 becomes "run " + CMD_CHECK + " -> 101". Spacing and arrow must
// match the recorder's exactly, or the comparisons of whole runs fail.
std::string ran(const std::string& command, int status) {
    return "run " + command + " -> " + std::to_string(status);
}
// The variant for a command run with progress display. These tests expect it for CMD_PM_INSTALL
// alone; the checks, the probe and the operation are expected without the mark.
std::string ran_with_progress(const std::string& command, int status) {
    return "run " + command + " [progress] -> " + std::to_string(status);
}

// The opening of a run that finds an X server, since the X server command exits 0 here. Runs built
// with quiet() cannot use it: theirs exits 1.
const Steps CHECKS = {ran(CMD_CHECK, 0), "requirements met", ran(CMD_XSERVER, 0)};
// The number is whether an X server was found (0 no, 1 yes), the last word the action.
const std::string NO_X_INSTALL = "xserver 0 install";
const std::string REMOVE_IN_TREE = rig::PLAYED_TREE + "/install --remove";

// The tools installed in another version than this installer's.
FlowScript installed(int choice) {
    FlowScript s;
    s.installed = true;
    s.version = "0.0.1";
    // The answer given at "choose action". 0 picks nothing and cancels the run there, which the
    // cancel test relies on.
    s.choice = choice;
    return s;
}

// No X server (the probe exits 1), and the driver entry there (no restart offered).
FlowScript quiet(FlowScript s) {
    s.commands[CMD_XSERVER] = {{1, ""}};
    return s;
}

void expect_steps(const FlowPlay& play, const Steps& expected) {
    // The vectors are compared whole, so an extra, missing or reordered step fails as well.
    // Standard error is printed because the steps alone don't say why a run ended early.
    EXPECT_EQ(play.steps, expected) << "stderr: " << play.err;
}

TEST(FlowSteps, FirstInstallationRunsEveryStepOnce) {
    // The default script has nothing installed, so no action is asked, and its package check exits
    // 0 with no output, which means no packages are needed.
    FlowPlay play = rig::play_flow(quiet({}));
    expect_steps(
        play, {"welcome", ran(CMD_CHECK, 0), "requirements met", ran(CMD_XSERVER, 1), NO_X_INSTALL,
               ran(CMD_PM_CHECK, 0), "no packages needed", "operation install", ran(CMD_INSTALL, 0),
               "operation end install", ran(CMD_PROBE, 0), "completion install 0"});
    // `returned` tells a flow that ran to its end from one that ended the run on the way; the
    // status alone can't, as a cancel also gives 0.
    EXPECT_TRUE(play.returned);
    EXPECT_FALSE(play.reboot);
    EXPECT_EQ(play.status, 0);
}

TEST(FlowSteps, UpgradeAsksTheActionThenRunsTheInstallation) {
    // An upgrade runs the same CMD_INSTALL as a first installation; only the action asked and the
    // labels on the steps differ.
    FlowPlay play = rig::play_flow(quiet(installed(ACTION_UPGRADE)));
    expect_steps(play, {"welcome", "choose action", ran(CMD_CHECK, 0), "requirements met",
                        ran(CMD_XSERVER, 1), "xserver 0 upgrade", ran(CMD_PM_CHECK, 0),
                        "no packages needed", "operation upgrade", ran(CMD_INSTALL, 0),
                        "operation end upgrade", ran(CMD_PROBE, 0), "completion upgrade 0"});
}

TEST(FlowSteps, RemovalSkipsTheChecksAndThePackages) {
    // The X server is still probed on a removal, but neither CMD_CHECK nor CMD_PM_CHECK may appear
    // in the list.
    FlowPlay play = rig::play_flow(quiet(installed(ACTION_REMOVE)));
    expect_steps(play, {"welcome", "choose action", ran(CMD_XSERVER, 1), "xserver 0 remove",
                        "operation remove", ran(REMOVE_IN_TREE, 0), "operation end remove",
                        ran(CMD_PROBE, 0), "completion remove 0"});
}

TEST(FlowSteps, AnXServerOffersTheRestartWithoutProbingTheDriver) {
    FlowScript s;
    // The answer at the completion: 1 takes the restart, if one is offered.
    s.completion = 1;
    FlowPlay play = rig::play_flow(s);
    Steps expected = {"welcome"};
    expected.insert(expected.end(), CHECKS.begin(), CHECKS.end());
    // No CMD_PROBE stands before the completion: a running X server already decides that a restart
    // is offered, shown by the 1 in "completion install 1".
    expected.insert(expected.end(), {"xserver 1 install", ran(CMD_PM_CHECK, 0),
                                     "no packages needed", "operation install", ran(CMD_INSTALL, 0),
                                     "operation end install", "completion install 1"});
    expect_steps(play, expected);
    EXPECT_TRUE(play.reboot);
}

TEST(FlowSteps, AMissingDriverOffersTheRestartAndOnlyAnOfferedOneIsTaken) {
    FlowScript offered = quiet({});
    // Without an X server the probe decides: exit 1 means the driver entry is missing, so the
    // restart is offered.
    offered.commands[CMD_PROBE] = {{1, ""}};
    offered.completion = 1;
    EXPECT_TRUE(rig::play_flow(offered).reboot);
    FlowScript not_offered = quiet({});
    not_offered.completion = 1;  // an answer the completion had no button for
    EXPECT_FALSE(rig::play_flow(not_offered).reboot);
}

// ---- a run whose action was given up front -----------------------------------------------
struct UpFrontCase {
    const char* name;
    // Used twice: as the action given up front and as the answer on the action list, should the
    // flow show it.
    int action;
    bool installed;
    // Empty when no version is recorded, which counts as another version and not as this one.
    std::string version;
    std::string first_steps;  // the step after the welcome
    // 4 when there is nothing to do, 0 when the run goes on to its end.
    int status;
};

// Both the action and what is installed decide. INSTALLER_VERSION with an upgrade ends with 4, but
// with a removal goes on. An upgrade with nothing installed is a first installation, so its second
// step is the check and not the action list.
const UpFrontCase UP_FRONT_CASES[] = {
    {"RemovalWithNothingInstalled", ACTION_REMOVE, false, "", "nothing to do: remove", 4},
    {"ThisVersionInstalled", ACTION_UPGRADE, true, INSTALLER_VERSION, "nothing to do: upgrade", 4},
    {"NothingInstalledIsInstalled", ACTION_UPGRADE, false, "", ran(CMD_CHECK, 0), 0},
    {"AnotherVersionIsUpgraded", ACTION_UPGRADE, true, "0.0.1", "choose action", 0},
    {"NoRecordedVersionIsUpgraded", ACTION_UPGRADE, true, "", "choose action", 0},
    {"ThisVersionIsRemoved", ACTION_REMOVE, true, INSTALLER_VERSION, "choose action", 0},
};

// googletest finds this by the argument's namespace, so it must stay beside the type. Without it a
// failing row would be printed as raw bytes.
void PrintTo(const UpFrontCase& c, std::ostream* out) { *out << c.name; }

class FlowUpFront : public ::testing::TestWithParam<UpFrontCase> {};

TEST_P(FlowUpFront, EndsOnlyWhenThereIsNothingToDo) {
    const UpFrontCase& c = GetParam();
    FlowScript s = quiet({});
    s.action_up_front = c.action;
    s.installed = c.installed;
    s.version = c.version;
    // The list is still shown for an action given up front; leaving the choice at 0 would cancel
    // the run there.
    s.choice = c.action;
    FlowPlay play = rig::play_flow(s);
    // Must stop the test, not just report: the next lines index the first two steps.
    ASSERT_GE(play.steps.size(), 2u) << play.err;
    EXPECT_EQ(play.steps[0], "welcome");
    EXPECT_EQ(play.steps[1], c.first_steps);
    EXPECT_EQ(play.status, c.status);
    // A cancelled run also has status 0, so this is what proves that the rows with 0 were carried
    // through.
    EXPECT_EQ(play.returned, c.status == 0);
}

// The row's name becomes part of the test's name, so names must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Cases, FlowUpFront, ::testing::ValuesIn(UP_FRONT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FlowSteps, NothingToDoIsLoggedBeforeTheRunEnds) {
    FlowScript s;
    s.action_up_front = ACTION_REMOVE;
    FlowPlay play = rig::play_flow(s);
    // The search starts at the colon, leaving out whatever the log entry carries before it.
    EXPECT_NE(play.log.find(": Quorvex Tools is not installed: nothing to remove.\n"),
              std::string::npos)
        << play.log;
    EXPECT_NE(play.log.find(": Exiting with code 4\n"), std::string::npos) << play.log;
}

// ---- the package step ------------------------------------------------------------------
const std::string MISSING = "m gcc\nm make\n";
// The recorder writes a line end as a backslash and an "n", hence the doubled backslashes. In the
// raw list "m " marks a missing package and "o " a recommended one.
const std::string MISSING_STEP = "install packages: m gcc\\nm make\\n";

FlowScript missing_packages() {
    FlowScript s = quiet({});
    // The exit status is 0 as when nothing is missing; it is the output that makes the flow ask
    // for packages.
    s.commands[CMD_PM_CHECK] = {{0, MISSING}};
    return s;
}

TEST(FlowPackages, MissingPackagesAreInstalledWithProgressAndRecommendationsFollow) {
    FlowScript s = missing_packages();
    // The recommendation comes from the package installation's output, yet is shown only after
    // "operation end install".
    s.commands[CMD_PM_INSTALL] = {{0, "o dkms\n"}};
    FlowPlay play = rig::play_flow(s);
    expect_steps(
        play, {"welcome", ran(CMD_CHECK, 0), "requirements met", ran(CMD_XSERVER, 1), NO_X_INSTALL,
               ran(CMD_PM_CHECK, 0), MISSING_STEP, ran_with_progress(CMD_PM_INSTALL, 0),
               "operation install", ran(CMD_INSTALL, 0), "operation end install",
               "recommend: o dkms\\n", ran(CMD_PROBE, 0), "completion install 0"});
}

TEST(FlowPackages, DeclinedPackagesEndTheRunBeforeTheyAreInstalled) {
    FlowScript s = missing_packages();
    s.packages_refused = true;
    FlowPlay play = rig::play_flow(s);
    ASSERT_FALSE(play.steps.empty());
    // The question being the last step proves that neither the packages nor the tools were
    // installed. Declining is a cancel, so the status is 0.
    EXPECT_EQ(play.steps.back(), MISSING_STEP);
    EXPECT_EQ(play.status, 0);
}

// Busy runs, then what the user or the frontend does about them.
struct BusyCase {
    const char* name;
    int busy_runs;        // how many runs answer "busy" before one succeeds
    int retries;          // retries agreed; -1: always
    bool exhausted_ends;  // the last busy run ends the run itself
    // The first run counts too: two busy runs and a success make 3.
    int installs;         // installation runs made
    int busy_questions;   // busy() calls
    bool exhausted;       // busy_exhausted() called
    int status;
    bool returned;
};

// A question is asked between two attempts, so there is one fewer than installation runs, unless
// the user declines: with one retry agreed, the first question leads to run 2 and the second ends
// the run, giving 2 and 2. After the last permitted attempt busy_exhausted() is called in place of
// a question. The 99 stands for more busy answers than the flow will ever ask for.
const BusyCase BUSY_CASES[] = {
    {"RetriedUntilItSucceeds", 2, -1, false, 3, 2, false, 0, true},
    {"SucceedsOnTheLastAttempt", PM_MAX_ATTEMPTS - 1, -1, false, PM_MAX_ATTEMPTS,
     PM_MAX_ATTEMPTS - 1, false, 0, true},
    {"BusyOnEveryAttemptIsAFailure", 99, -1, false, PM_MAX_ATTEMPTS, PM_MAX_ATTEMPTS - 1, true, 1,
     false},
    {"BusyOnEveryAttemptEndsThroughTheFrontend", 99, -1, true, PM_MAX_ATTEMPTS, PM_MAX_ATTEMPTS - 1,
     true, 5, false},
    {"TheUserStopsRetrying", 99, 1, false, 2, 2, false, 0, false},
};

void PrintTo(const BusyCase& c, std::ostream* out) { *out << c.name; }

class FlowBusy : public ::testing::TestWithParam<BusyCase> {};

TEST_P(FlowBusy, RetriesAndEnds) {
    const BusyCase& c = GetParam();
    FlowScript s = missing_packages();
    s.busy_retries = c.retries;
    s.busy_exhausted_ends = c.exhausted_ends;
    // One answer per run, in order: for busy_runs = 2 the command answers busy, busy, then
    // success.
    std::vector<CommandAnswer> answers(static_cast<std::size_t>(c.busy_runs),
                                       CommandAnswer{PM_BUSY, ""});
    answers.push_back({0, ""});
    s.commands[CMD_PM_INSTALL] = answers;
    FlowPlay play = rig::play_flow(s);

    int installs = 0;
    Steps busy_steps;
    bool exhausted = false;
    for (const std::string& step : play.steps) {
        // A match at position 0 only, so the progress mark and any exit status that follow are
        // accepted.
        if (step.rfind("run " + CMD_PM_INSTALL, 0) == 0) ++installs;
        // "busy exhausted" has this prefix too and is collected here, which is why it is also
        // appended to the expected list below. That also checks that it comes after the last
        // question.
        if (step.rfind("busy ", 0) == 0) busy_steps.push_back(step);
        if (step == "busy exhausted") exhausted = true;
    }
    EXPECT_EQ(installs, c.installs) << play.err;
    Steps expected_busy;
    // Attempts are numbered from 1: two questions give "busy 1" and "busy 2".
    for (int attempt = 1; attempt <= c.busy_questions; ++attempt)
        expected_busy.push_back("busy " + std::to_string(attempt));
    if (c.exhausted) expected_busy.push_back("busy exhausted");
    EXPECT_EQ(busy_steps, expected_busy);
    EXPECT_EQ(exhausted, c.exhausted);
    EXPECT_EQ(play.status, c.status);
    EXPECT_EQ(play.returned, c.returned);
    // Nothing runs after a package step that did not succeed.
    if (!c.returned) {
        EXPECT_EQ(play.log.find("execCmd: " + CMD_INSTALL), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FlowBusy, ::testing::ValuesIn(BUSY_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the failure routes ----------------------------------------------------------------
struct FailureCase {
    const char* name;
    // Holds everything the row needs; the test plays it without changes.
    FlowScript script;
    std::string last_step;  // the step the run ended in
    std::string err;        // the report on standard error (no screen is up)
};

// Replaces all answers of one command and keeps the rest. The script is taken by value, so one
// base serves many rows.
FlowScript answering(FlowScript s, const std::string& command, CommandAnswer answer) {
    s.commands[command] = {answer};
    return s;
}

std::vector<FailureCase> failure_cases() {
    FlowScript base = quiet({});
    // The rows that fail in CMD_PM_INSTALL need this base: with no packages missing the flow would
    // never run that command.
    FlowScript missing = missing_packages();
    // The same command can end in different reports. CMD_CHECK gives the kernel report for 101 and
    // the general one for 1. A failed package installation names packages only from "m " lines: "m
    // gcc" is listed as "- gcc", while "o x" leads to the unknown error.
    return {
        {"KernelNotSupported", answering(base, CMD_CHECK, {101, ""}), ran(CMD_CHECK, 101),
         "Current Linux kernel version is not supported."},
        {"RequirementsFailed", answering(base, CMD_CHECK, {1, ""}), ran(CMD_CHECK, 1),
         "System requirements checks failed."},
        {"NoPackageManagerNamesThePackages",
         answering(base, CMD_PM_CHECK, {PM_NOT_DETECTED, "m gcc\n"}),
         ran(CMD_PM_CHECK, PM_NOT_DETECTED),
         "Installer cannot detect package manager on your system. Install the following "
         "packages and rerun Quorvex Tools installation:\n- gcc\n"},
        {"MissingPackagesUnknown", answering(base, CMD_PM_CHECK, {1, ""}), ran(CMD_PM_CHECK, 1),
         "Unable to identify the missing components."},
        {"PackagesFailedNamed", answering(missing, CMD_PM_INSTALL, {1, "m gcc\n"}),
         ran_with_progress(CMD_PM_INSTALL, 1),
         "An error occurred while installing the following packages:\n- gcc\n"},
        {"PackagesFailedUnnamed", answering(missing, CMD_PM_INSTALL, {1, "o x\n"}),
         ran_with_progress(CMD_PM_INSTALL, 1),
         "An unknown error occurred while installing the required packages."},
        {"InstallationFailed", answering(base, CMD_INSTALL, {1, ""}), ran(CMD_INSTALL, 1),
         "An error occurred when installing Quorvex Tools."},
    };
}

TEST(FlowFailures, EachEndsInItsStepWithItsReport) {
    for (const FailureCase& c : failure_cases()) {
        // All rows share one test, so the trace is what names the failing one.
        SCOPED_TRACE(c.name);
        FlowPlay play = rig::play_flow(c.script);
        ASSERT_FALSE(play.steps.empty());
        // The failing command must be the last step: no later command, no "operation end" and no
        // completion.
        EXPECT_EQ(play.steps.back(), c.last_step);
        EXPECT_EQ(play.status, 1);
        EXPECT_FALSE(play.returned);
        // The row holds only a part of the report, so it is searched for and not compared whole.
        EXPECT_NE(play.err.find(c.err), std::string::npos) << play.err;
    }
}

TEST(FlowFailures, ANoPackageManagerWithoutNamesGoesOn) {
    // "x" is not an "m " line, so no missing package is named and the run goes on. The same status
    // with "m gcc" ends it, as the failure table shows.
    FlowPlay play = rig::play_flow(answering(quiet({}), CMD_PM_CHECK, {PM_NOT_DETECTED, "x\n"}));
    EXPECT_TRUE(play.returned) << play.err;
    EXPECT_EQ(play.status, 0);
}

TEST(FlowFailures, AFailedRemovalEndsBeforeItsEnd) {
    FlowPlay play =
        rig::play_flow(answering(quiet(installed(ACTION_REMOVE)), REMOVE_IN_TREE, {2, ""}));
    ASSERT_FALSE(play.steps.empty());
    // "operation end remove" must not follow. The script's own status 2 is not passed on: the run
    // ends with 1.
    EXPECT_EQ(play.steps.back(), ran(REMOVE_IN_TREE, 2));
    EXPECT_EQ(play.status, 1);
    EXPECT_NE(play.err.find("An error occurred when removing Quorvex Tools."), std::string::npos);
}

// The cancels: at the welcome, on the action list, at the X server warning.
TEST(FlowCancels, EndTheRunWhereTheyAreGiven) {
    FlowScript welcome;
    welcome.welcome_cancelled = true;
    FlowScript list = installed(0);
    // Left without quiet(), so that the X server is found and there is a warning to refuse.
    FlowScript warning;
    warning.xserver_refused = true;
    for (const auto& [script, last] : std::vector<std::pair<FlowScript, std::string>>{
             {welcome, "welcome"}, {list, "choose action"}, {warning, "xserver 1 install"}}) {
        FlowPlay play = rig::play_flow(script);
        ASSERT_FALSE(play.steps.empty());
        EXPECT_EQ(play.steps.back(), last);
        EXPECT_EQ(play.status, 0);
        // Together with status 0 this marks a cancel: not a failure, but not a completed run
        // either.
        EXPECT_FALSE(play.returned);
    }
}

}  // namespace
