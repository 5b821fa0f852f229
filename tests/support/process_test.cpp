// The test library's process runner: a clean environment with only what it passes
// on, output and status collected, standard error apart when asked, a working folder,
// and a run that ends at its deadline or when its program ends, whatever the
// program left running.
#include "support/process.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;

TEST(Process, CollectsOutputAndStatusInACleanEnvironment) {
    ::setenv("QVX_PROCESS_TEST_SECRET", "leaked", 1);
    rig::TempDir dir;
    rig::CommandOptions options;
    options.env = {{"GIVEN", "a b"}};
    options.cwd = dir.path();
    rig::CommandResult r = rig::run_command(
        {"/bin/sh", "-c",
         "echo \"$GIVEN|${QVX_PROCESS_TEST_SECRET-unset}|$HOME|$(pwd)\"; echo err >&2; "
         "read -r line || echo no-input; exit 7"},
        options);
    ::unsetenv("QVX_PROCESS_TEST_SECRET");
    EXPECT_EQ(r.status, 7);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, "a b|unset|/|" + dir.path() + "\nerr\nno-input\n");

    options.separate_err = true;
    r = rig::run_command({"/bin/sh", "-c", "printf out; printf err >&2"}, options);
    EXPECT_EQ(r.out, "out");
    EXPECT_EQ(r.err, "err");
    // A program that cannot be started.
    EXPECT_EQ(rig::run_command({dir / "absent"}).status, 127);
}

TEST(Process, EndsWithItsProgramOrAtItsDeadline) {
    // A process left behind with the output still open does not hold up the result.
    auto start = std::chrono::steady_clock::now();
    rig::CommandResult r = rig::run_command({"/bin/sh", "-c", "sleep 5 & echo started; exit 0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "started\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);

    rig::CommandOptions options;
    options.timeout = 300ms;
    start = std::chrono::steady_clock::now();
    r = rig::run_command({"/bin/sh", "-c", "echo waiting; exec sleep 30"}, options);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "waiting\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(Process, ShQuoteKeepsEveryByteLiteral) {
    for (const std::string word : {"", "plain", "it's", "$(echo x) `y` \"z\" \\ *", "a\nb"}) {
        rig::CommandOptions options;
        options.separate_err = true;
        rig::CommandResult r =
            rig::run_command({"/bin/sh", "-c", "printf %s " + rig::sh_quote(word)}, options);
        EXPECT_EQ(r.out, word) << rig::sh_quote(word) << ": " << r.err;
    }
}

}  // namespace
