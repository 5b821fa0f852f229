// Fixture packages: the generated scripts' defaults, their steps chosen per first
// argument and call count, exact output bytes, recorded calls, held calls, absent
// scripts, and the installer copy.
#include "support/fixture_package.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal.hpp"

namespace {

using namespace std::chrono_literals;
using rig::FixturePackage;
using rig::ScriptStep;

using Result = rig::CommandResult;

// Runs `command` with sh in the package root, as the installer does; standard
// output only.
Result run_in(const FixturePackage& p, const std::string& command) {
    // The commands name scripts as ./install and so on, hence the root as working folder; standard
    // error is kept apart so that `out` compares exactly.
    rig::CommandOptions options;
    options.cwd = p.root();
    options.separate_err = true;
    return rig::run_command({"/bin/sh", "-c", command}, options);
}

TEST(FixturePackage, DefaultsAndLayout) {
    FixturePackage p;
    struct Case {
        const char* command;
        int status;
    } cases[] = {{"./install --check", 0},
                 {"./install --install", 0},
                 {"./installer/pm.sh --check gtools", 0},
                 {"./installer/pm.sh --install gtools --logfile /var/log/x.log", 0},
                 {"./installer/detect-xserver.sh -v", 1}};
    // No argument has steps of its own here, so each answer comes from the script's fallback step.
    for (const auto& c : cases) {
        Result r = run_in(p, c.command);
        EXPECT_EQ(r.status, c.status) << c.command;
        EXPECT_EQ(r.out, "") << c.command;
    }
    // All scripts append to one calls file, so the order holds across different scripts too.
    EXPECT_EQ(p.calls(),
              (std::vector<std::string>{"install --check", "install --install",
                                        "installer/pm.sh --check gtools",
                                        "installer/pm.sh --install gtools --logfile /var/log/x.log",
                                        "installer/detect-xserver.sh -v"}));

    struct stat st;
    // lstat does not follow links, so a symbolic link in place of a copy would fail the
    // regular-file check.
    ASSERT_EQ(::lstat(p.installer().c_str(), &st), 0) << "no installer copy; is it built?";
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_EQ(rig::read_file(p.installer()), rig::read_file(rig::installer_binary()));
    EXPECT_EQ(p.installer(), p.root() + "/installer/quorvex-installer");
    EXPECT_TRUE(std::filesystem::is_directory(p.root() + "/resources"));
    EXPECT_TRUE(std::filesystem::is_empty(p.root() + "/resources"));
}

TEST(FixturePackage, StepsPerFirstArgumentWithExactOutput) {
    FixturePackage p;
    const char raw[] = "o x'y \"$HOME\" %s \\n\0end";  // a NUL, no final newline
    // The length is given because a string made from the bare array would stop at the NUL inside;
    // minus 1 leaves out the literal's own terminator.
    const std::string odd(raw, sizeof raw - 1);
    p.on("installer/pm.sh", "--check", {{0, "m gcc\no dkms\n"}, {124, odd}});
    p.on("installer/pm.sh", "--install", {{123, "", false}, {0, "o libxrandr2\n"}});
    // Replaces the fallback, whose default exit code is 1, also for a call with no argument at
    // all.
    p.on("installer/detect-xserver.sh", "*", {{0, ""}});

    struct Case {
        const char* command;
        int status;
        std::string out;
    } cases[] = {
        {"./installer/pm.sh --check gtools", 0, "m gcc\no dkms\n"},
        {"./installer/pm.sh --install gtools --logfile l", 123, ""},
        {"./installer/pm.sh --check gtools", 124, odd},
        {"./installer/pm.sh --check gtools", 124, odd},  // the last step repeats
        {"./installer/pm.sh --install gtools --logfile l", 0, "o libxrandr2\n"},
        {"./installer/pm.sh --other", 0, ""},
        {"./installer/detect-xserver.sh -v", 0, ""},
        {"./installer/detect-xserver.sh", 0, ""},
    };
    // The order of the cases matters: --check and --install each have their own counter, so the
    // calls in between do not move the other's. --check runs at counts 0, 1 and 2 over two steps
    // and gives 0, 124 and 124.
    for (const auto& c : cases) {
        Result r = run_in(p, c.command);
        EXPECT_EQ(r.status, c.status) << c.command;
        EXPECT_EQ(r.out, c.out) << c.command;
    }
    ASSERT_EQ(p.calls().size(), 8u);
    EXPECT_EQ(p.calls()[5], "installer/pm.sh --other");
    EXPECT_EQ(p.calls()[7], "installer/detect-xserver.sh");

    // Setting the steps again starts them afresh.
    p.on("installer/pm.sh", "--check", {{5, "again"}});
    // The new steps have a new key, so the count is 0 again although --check was already called
    // three times.
    Result r = run_in(p, "./installer/pm.sh --check gtools");
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "again");
}

TEST(FixturePackage, RemovedScriptIsAbsent) {
    FixturePackage p;
    p.remove("installer/pm.sh");
    EXPECT_FALSE(rig::path_exists(p.root() + "/installer/pm.sh"));
    // With no script there the shell itself fails, and nothing is recorded, because the records
    // are written by the scripts; hence the single call expected below.
    EXPECT_NE(run_in(p, "./installer/pm.sh --check gtools 2>/dev/null").status, 0);
    p.on("installer/pm.sh", "--check", {{7, ""}});
    EXPECT_EQ(run_in(p, "./installer/pm.sh --check gtools").status, 7);
    EXPECT_EQ(p.calls(), std::vector<std::string>{"installer/pm.sh --check gtools"});
}

TEST(FixturePackage, HeldCallWaitsForRelease) {
    FixturePackage p;
    p.on("install", "--install", {{3, "working\n", true}});
    rig::RunOptions o;
    o.argv = {"./install", "--install"};
    o.cwd = p.root();
    o.sandboxed = false;
    rig::Terminal t(o);
    ASSERT_TRUE(t.wait_for_text("working")) << t.dump();
    // std::nullopt means the process was still running after 300 ms; having seen the output first
    // shows that it is printed before the hold.
    EXPECT_EQ(t.wait_exit(300ms), std::nullopt) << "a held call ended before its release";
    p.release();
    EXPECT_EQ(t.wait_exit(), 3) << t.dump();
}

TEST(FixturePackage, InstalledCopyScriptRecordsUnderItsOwnName) {
    FixturePackage p;
    std::string path = p.installed_copy_script("--remove", {{9, "removing\n"}});
    // One script serves both first arguments, so setting the second must keep the first's steps
    // and the path.
    EXPECT_EQ(p.installed_copy_script("--check", {{4, ""}}), path);
    EXPECT_EQ(path.rfind(p.root(), 0), std::string::npos) << "must live outside the package";
    Result r = run_in(p, rig::sh_quote(path) + " --remove");
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.out, "removing\n");
    EXPECT_EQ(run_in(p, rig::sh_quote(path) + " --check").status, 4);
    // Without an argument the call reaches the fallback, a silent exit 0.
    EXPECT_EQ(run_in(p, rig::sh_quote(path)).status, 0);
    EXPECT_EQ(p.calls(), (std::vector<std::string>{"installed-copy --remove",
                                                   "installed-copy --check", "installed-copy"}));
}

}  // namespace
