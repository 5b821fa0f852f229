// Runs only inside tools/sandbox, where /proc/sys/kernel/printk is a private file of
// the state folder: the tests set the levels by writing it and read back what the
// guard wrote.
#include "runtime/console_level.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "dialogs/dialogs.hpp"
#include "runtime/install_log.hpp"
#include "runtime/run_settings.hpp"
#include "support/log_reader.hpp"
#include "support/process.hpp"
#include "support/sandbox_only.hpp"
#include "support/temp_dir.hpp"

namespace {

using rig::log_holds;
using rig::read_file;
using rig::run_in_child;
using rig::write_file;

struct ConsoleLevel : testing::Test {
    std::string log = rig::sandbox_state("guard.log");
    void SetUp() override {
        // The levels go through the state folder's copy, which the sandbox mounted in
        // place of the kernel's file; a marker written there must show through.
        write_file(rig::sandbox_state("printk"), "6 5 4 3\n");
        ASSERT_EQ(read_file(PRINTK_PATH), "6 5 4 3\n") << PRINTK_PATH << " is not the sandbox's";
        std::filesystem::remove(log);
        log_path = log;
    }
    void TearDown() override { log_path.reset(); }
    static void set_levels(const std::string& levels) { write_file(PRINTK_PATH, levels); }
    static std::string levels() { return read_file(PRINTK_PATH); }
};

struct LevelsCase {
    std::string before;
    std::string during;
    std::string after;
};

class ConsoleLevelCases : public ConsoleLevel, public testing::WithParamInterface<LevelsCase> {};

TEST_P(ConsoleLevelCases, LowersToThreeOrTheMinimumAndWritesTheLevelsBack) {
    const LevelsCase& c = GetParam();
    set_levels(c.before);
    console_level_lower();
    EXPECT_EQ(levels(), c.during);
    console_level_restore();
    EXPECT_EQ(levels(), c.after);
    EXPECT_FALSE(std::filesystem::exists(log)) << read_file(log);
}

INSTANTIATE_TEST_SUITE_P(ConsoleLevel, ConsoleLevelCases,
                         testing::Values(LevelsCase{"7 4 1 7\n", "3 4 1 7\n", "7 4 1 7\n"},
                                         LevelsCase{"7\t4\t1\t7\n", "3 4 1 7\n",
                                                    "7 4 1 7\n"},  // as the kernel shows them
                                         LevelsCase{"1 4 1 7\n", "3 4 1 7\n", "1 4 1 7\n"},
                                         LevelsCase{"2 4 1 7\n", "3 4 1 7\n", "2 4 1 7\n"},
                                         LevelsCase{"7 4 4 7\n", "4 4 4 7\n", "7 4 4 7\n"},
                                         LevelsCase{"3 4 1 7\n", "3 4 1 7\n", "3 4 1 7\n"},
                                         LevelsCase{"10 4 1 7\n", "3 4 1 7\n", "10 4 1 7\n"},
                                         // A level of 0 before the run is put back like any other.
                                         LevelsCase{"0 4 1 7\n", "3 4 1 7\n", "0 4 1 7\n"}));

TEST_F(ConsoleLevel, RestoresOnceAndOnlyAfterALowering) {
    set_levels("5 5 5 5\n");
    console_level_restore();  // nothing saved: nothing written
    EXPECT_EQ(levels(), "5 5 5 5\n");

    set_levels("7 4 1 7\n");
    console_level_lower();
    console_level_restore();
    EXPECT_EQ(levels(), "7 4 1 7\n");
    set_levels("5 5 5 5\n");
    console_level_restore();
    EXPECT_EQ(levels(), "5 5 5 5\n") << "the saved levels were written twice";
}

TEST_F(ConsoleLevel, FewerThanFourValuesAreAFailedRead) {
    set_levels("7 4\n");
    console_level_lower();
    EXPECT_EQ(levels(), "7 4\n");
    console_level_restore();
    EXPECT_EQ(levels(), "7 4\n");
    EXPECT_TRUE(log_holds(read_file(log), {"Failed to setup console printk level.\n"}));
}

// Each end of a child process that lowered the level and never restored it itself.
struct EndCase {
    const char* name;
    int (*end)();
    int exit_status;
};

int end_with_exit() { std::exit(1); }

int end_in_terminal_library() {
    // Without TERM the terminal library cannot drive the screen and ends the process
    // from inside screen_start with exit().
    unsetenv("TERM");
    std::freopen("/dev/null", "w", stderr);
    screen_start();
    return 77;  // the screen came up after all
}

struct ConsoleLevelAtExit : ConsoleLevel, testing::WithParamInterface<EndCase> {};

TEST_P(ConsoleLevelAtExit, PutsTheLevelsBackWhenTheProcessEndsElsewhere) {
    const EndCase& c = GetParam();
    set_levels("7 4 1 7\n");
    int status = run_in_child([&] {
        console_level_lower();
        if (levels() != "3 4 1 7\n") return 90;
        return c.end();
    });
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    ASSERT_EQ(WEXITSTATUS(status), c.exit_status);
    EXPECT_EQ(levels(), "7 4 1 7\n");
}

INSTANTIATE_TEST_SUITE_P(Ends, ConsoleLevelAtExit,
                         testing::Values(EndCase{"exit", end_with_exit, 1},
                                         EndCase{"terminal_library", end_in_terminal_library, 1}),
                         [](const testing::TestParamInfo<EndCase>& info) {
                             return std::string(info.param.name);
                         });

// Levels that the sandbox was given (--printk "1 4 1 7"), not set by the test.
TEST(ConsoleLevelGiven, RaisesALowLevelAndPutsItBack) {
    ASSERT_EQ(read_file(rig::sandbox_state("printk")), "1 4 1 7\n")
        << "run with --printk \"1 4 1 7\"";
    console_level_lower();
    EXPECT_EQ(read_file(PRINTK_PATH), "3 4 1 7\n");
    console_level_restore();
    EXPECT_EQ(read_file(PRINTK_PATH), "1 4 1 7\n");
}

// Run with --printk-unreadable: /proc/sys/kernel is the state folder's empty kernel/.
TEST(ConsoleLevelUnreadable, LogsTheFailureAndWritesNothingAtEitherEnd) {
    std::filesystem::path kernel = rig::sandbox_state("kernel");
    ASSERT_TRUE(std::filesystem::is_directory(kernel));
    ASSERT_TRUE(std::filesystem::is_empty(kernel)) << "the state folder was not fresh";
    ASSERT_FALSE(std::filesystem::exists(PRINTK_PATH)) << "run with --printk-unreadable";
    std::string log = rig::sandbox_state("guard.log");
    std::filesystem::remove(log);
    log_path = log;

    console_level_lower();
    EXPECT_TRUE(std::filesystem::is_empty(kernel)) << "the start wrote kernel.printk";
    console_level_restore();
    EXPECT_TRUE(std::filesystem::is_empty(kernel)) << "the end wrote kernel.printk";
    EXPECT_TRUE(log_holds(read_file(log), {"Failed to setup console printk level.\n"}));
    log_path.reset();
}

}  // namespace

int main(int argc, char** argv) {
    // These tests write the kernel's console log levels: never outside the sandbox.
    return rig::run_tests_only_in_sandbox(argc, argv, "console_level_test");
}
