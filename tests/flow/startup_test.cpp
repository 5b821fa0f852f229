// Start-up and the normal end of the real installer: the package root found from
// the executable's resolved path, the text domain, the start entry, the backdrop,
// the console log level while the screen is up and after, and the reboot.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/catalogues.hpp"
#include "support/expected_steps.hpp"
#include "support/fixture_package.hpp"
#include "support/log_reader.hpp"
#include "support/newt_screen.hpp"
#include "support/process.hpp"
#include "support/sandbox.hpp"
#include "support/screen_texts.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal.hpp"

namespace {

using namespace rig::texts;
using rig::FixturePackage;
using rig::Key;
using rig::RunOptions;
using rig::Terminal;

const std::string ROOT_TEXT = "Quorvex Tools Installer - ";
const std::string HELP_LINE = "  <Tab> to switch between elements  |  <Space> to select";
const std::string WELCOME_TITLE = "Quorvex Tools Installer";

const std::string TRANSLATED_TITLE = "Quorvex Tools Einrichter";

const std::string NOT_ROOT = "The Quorvex Tools installer must be run as root.\n";
const std::string TRANSLATED_NOT_ROOT = "Quorvex Tools will root.\n";

// A catalogue for the made-up language "xx", in the package's resources.
void add_test_catalogue(const FixturePackage& package) {
    rig::write_catalogue(package.root() + "/resources",
                         {{"%s Installer", "%s Einrichter"},
                          {"The %s installer must be run as root.\n", "%s will root.\n"}});
}

TEST(Startup, BackdropAndLoweredLevelWhileTheScreenIsUp) {
    FixturePackage package;
    Terminal t(package.run_options());
    ASSERT_TRUE(t.wait_for_text(rig::window_title(WELCOME_TITLE))) << t.dump();
    EXPECT_EQ(t.row(0).rfind(ROOT_TEXT, 0), 0u) << t.dump();
    EXPECT_NE(t.row(0).find("Quorvex Systems"), std::string::npos) << t.dump();
    EXPECT_EQ(t.row(23).rfind(HELP_LINE, 0), 0u) << t.dump();
    EXPECT_EQ(rig::printk_levels(t.printk()), (std::vector<int>{3, 4, 1, 7})) << t.printk();

    const std::string log = t.install_log();
    EXPECT_NE(log.find(": \n\nQuorvex Tools "), std::string::npos) << log;
    EXPECT_NE(log.find(" Installer started.\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Exiting"), std::string::npos) << log;
}

struct EndCase {
    const char* name;
    bool driver;           // the driver entry exists: no reboot offered
    int shutdown_status;   // of the /sbin/shutdown stand-in
    std::string calls;     // recorded shutdown calls
    std::string last_log;  // the log's last entry text
    bool not_restarted;    // the terminal says that the machine did not restart
};

// The line left on the terminal when the chosen reboot could not be started.
const std::string NOT_RESTARTED = "The virtual machine was not restarted. Restart it to finish.";

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class NormalEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(NormalEnd, ScreenDownLevelRestoredRebootAsChosen) {
    const EndCase& c = GetParam();
    FixturePackage package;
    RunOptions options = package.run_options();
    options.sandbox.driver = c.driver;
    options.sandbox.shutdown_status = c.shutdown_status;
    Terminal t(options);
    ASSERT_TRUE(t.wait_for_text(rig::window_title(WELCOME_TITLE))) << t.dump();
    t.press(Key::Enter);
    ASSERT_TRUE(t.wait_for_text(CONGRATULATIONS, std::chrono::seconds(20))) << t.dump();
    t.press(Key::Enter);  // the first focus: "Reboot" when offered, else " Exit "
    ASSERT_EQ(t.wait_exit(), 0) << t.dump();
    // The screen was taken down: the terminal is back on its normal screen.
    EXPECT_FALSE(t.find(CONGRATULATIONS)) << t.dump();
    EXPECT_FALSE(t.find(ROOT_TEXT)) << t.dump();
    EXPECT_EQ(t.find(NOT_RESTARTED).has_value(), c.not_restarted) << t.dump();

    EXPECT_EQ(rig::printk_levels(t.printk()), (std::vector<int>{7, 4, 1, 7})) << t.printk();
    EXPECT_EQ(t.shutdown_calls(), c.calls);
    std::vector<std::string> entries = rig::log_entries(t.install_log());
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), c.last_log) << t.install_log();
    for (const std::string& entry : entries)
        EXPECT_EQ(entry.rfind("Exiting with code", 0), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NormalEnd,
    ::testing::Values(
        EndCase{"Reboot", false, 0, "-r now\n", "Guest OS is going to reboot.\n", false},
        EndCase{"RebootFails", false, 1, "-r now\n", "Error: reboot can not be invoked.\n", true},
        EndCase{"NoOffer", true, 0, "", rig::records::done(rig::records::CMD_PROBE, 0), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, PackageRootThroughASymbolicLink) {
    FixturePackage package;
    rig::TempDir elsewhere;
    const std::string link = elsewhere.path() + "/qvx-link";
    ASSERT_EQ(symlink(package.installer().c_str(), link.c_str()), 0);
    // The start-up finds the package's scripts beside the real file, not the link.
    package.on("install", "--check", {{KERNEL_NOT_SUPPORTED, "old kernel\n"}});
    RunOptions options;
    options.argv = {link};
    options.cwd = elsewhere.path();
    Terminal t(options);
    ASSERT_TRUE(t.wait_for_text(rig::window_title(WELCOME_TITLE))) << t.dump();
    t.press(Key::Enter);
    ASSERT_TRUE(t.wait_for_text("Current Linux kernel version is not supported.")) << t.dump();
    std::vector<std::string> calls = package.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "install --check");
}

TEST(Startup, BareNameFromAnotherFolderFindsTheRootAndCatalogues) {
    FixturePackage package;
    add_test_catalogue(package);
    package.on("install", "--check", {{KERNEL_NOT_SUPPORTED, ""}});
    RunOptions options;
    // Started as "quorvex-installer" from resources/, where no such file is: the
    // package root and its catalogues come from the executable's own path.
    options.argv = {"/bin/bash", "-c", "exec -a quorvex-installer \"$0\"", package.installer()};
    options.cwd = package.root() + "/resources";
    options.env = {{"LANGUAGE", "xx"}};
    Terminal t(options);
    ASSERT_TRUE(t.wait_for_text(rig::window_title(TRANSLATED_TITLE))) << t.dump();
    t.press(Key::Enter);
    ASSERT_TRUE(t.wait_for_text("Current Linux kernel version is not supported.")) << t.dump();
    EXPECT_EQ(package.calls().front(), "install --check");
}

TEST(Startup, CatalogueBesideTheExecutableIsUsed) {
    FixturePackage package;
    add_test_catalogue(package);
    for (const char* language : {"xx", "yy"}) {
        RunOptions options = package.run_options();
        options.env = {{"LANGUAGE", language}};
        Terminal t(options);
        const std::string expected =
            std::string(language) == "xx" ? TRANSLATED_TITLE : WELCOME_TITLE;
        EXPECT_TRUE(t.wait_for_text(rig::window_title(expected))) << language << "\n" << t.dump();
    }
}

// Runs the installer with a chosen argv[0] in the sandbox but outside the rig.
rig::CommandResult run_with_argv0(const std::string& binary, const std::string& argv0,
                                  const std::string& state) {
    rig::CommandOptions options;
    options.separate_err = true;
    return rig::run_command(
        rig::sandboxed_command({}, state,
                               {"/bin/bash", "-c", "exec -a \"$1\" \"$2\"", "bash", argv0, binary}),
        options);
}

// Started by its bare name through PATH (as "sudo quorvex-installer" does) from a
// folder whose parent holds an `install` of somebody else's: the package root is the
// executable's, and the planted script never runs.
TEST(Startup, StartedThroughPathThePlantedInstallAboveTheWorkingFolderNeverRuns) {
    FixturePackage package;
    package.on("install", "--check", {{KERNEL_NOT_SUPPORTED, ""}});
    rig::TempDir elsewhere;
    const std::string marker = elsewhere / "planted-ran";
    ASSERT_TRUE(rig::write_file(elsewhere / "install", "#!/bin/sh\n: >'" + marker + "'\nexit 0\n"));
    ASSERT_EQ(::chmod((elsewhere / "install").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((elsewhere / "work").c_str(), 0755), 0);
    rig::TempDir state;
    rig::CommandOptions options;
    options.separate_err = true;
    rig::CommandResult run = rig::run_command(
        {"/bin/bash", rig::sandbox_tool(), "--state", state.path(), "--", "/bin/bash", "-c",
         "cd \"$1\" && PATH=\"$2:$PATH\" && exec -a quorvex-installer quorvex-installer "
         "--unattended",
         "bash", elsewhere / "work", package.root() + "/installer"},
        options);
    EXPECT_FALSE(rig::path_exists(marker)) << run.out << run.err;
    EXPECT_EQ(run.status, 1) << run.err;
    std::vector<std::string> calls = package.calls();
    ASSERT_FALSE(calls.empty()) << run.err;
    EXPECT_EQ(calls.front(), "install --check");
}

// A copy of the executable outside a package (not in a folder named installer/, or
// beside no install script) runs nothing and says which part is missing.
TEST(Startup, AFolderWithoutThePackagesLayoutIsRefused) {
    struct Case {
        const char* name;
        std::string folder;  // relative to a temporary root, holding the executable
        bool with_install;
        std::string missing;  // relative to the root
    };
    const Case cases[] = {
        {"not in installer/", "bin", true, "/installer"},
        {"no install script", "installer", false, "/install"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig::TempDir root;
        rig::TempDir state;
        const std::string folder = root / c.folder;
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        const std::string copy = folder + "/quorvex-installer";
        ASSERT_EQ(rig::run_command({"/bin/cp", rig::installer_binary(), copy}).status, 0);
        const std::string marker = root / "install-ran";
        if (c.with_install) {
            ASSERT_TRUE(rig::write_file(root / "install", "#!/bin/sh\n: >'" + marker + "'\n"));
            ASSERT_EQ(::chmod((root / "install").c_str(), 0755), 0);
        }
        rig::CommandResult run = run_with_argv0(copy, copy, state.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "The installer stops: " + root.path() + c.missing +
                               " is missing, so its folder is not a Quorvex Tools package. Start "
                               "the installer from the unpacked package.\n");
        EXPECT_FALSE(rig::path_exists(marker));
        const rig::SandboxRecords records{state.path()};
        EXPECT_FALSE(records.install_log_exists());
        EXPECT_EQ(records.printk(), "7 4 1 7");
    }
}

// Started by an ordinary user (inside the sandbox, which itself runs as root), the
// installer says on standard error that it needs root and stops before anything
// happens: no screen, no log, no change of the console log level, no script.
TEST(Startup, WithoutRootItSaysSoAndDoesNothing) {
    // Inside an ordinary user's sandbox (a user namespace) only that user exists.
    if (::geteuid() != 0) GTEST_SKIP() << rig::kOtherUserNeedsRoot;
    FixturePackage package;
    add_test_catalogue(package);
    // The user must reach the executable and the package root.
    ASSERT_TRUE(package.open_to_all_users());
    rig::TempDir out;
    const std::string err_file = out / "stderr";
    for (const auto& [language, expected] :
         {std::pair{"", NOT_ROOT}, std::pair{"xx", TRANSLATED_NOT_ROOT}}) {
        SCOPED_TRACE(std::string("LANGUAGE=") + language);
        RunOptions options;
        options.argv = rig::as_ordinary_user({package.installer()}, err_file);
        options.env = {{"LANGUAGE", language}};
        Terminal t(options);
        ASSERT_EQ(t.wait_exit(), 1) << t.dump();
        EXPECT_EQ(rig::read_file(err_file), expected);
        EXPECT_EQ(t.output().find('\x1b'), std::string::npos) << "the screen came up";
        EXPECT_FALSE(t.install_log_exists()) << t.install_log();
        EXPECT_EQ(t.printk(), "7 4 1 7");
        EXPECT_TRUE(package.calls().empty());
    }
}

// The terminal is described by the system's terminfo alone: an "xterm" planted in the
// caller's ~/.terminfo, TERMINFO or TERMINFO_DIRS (the system's own with a marked
// clear-screen string) is never read.
TEST(Startup, OnlyTheSystemsTerminfoDescribesTheTerminal) {
    FixturePackage package;
    rig::TempDir planted;
    rig::CommandResult entry = rig::run_command({"/usr/bin/infocmp", "-1", "xterm"});
    ASSERT_EQ(entry.status, 0) << entry.out;
    const std::string marked = "clear=PLANTED\\E[H\\E[2J,";
    std::string source = entry.out;
    const std::size_t at = source.find("clear=");
    ASSERT_NE(at, std::string::npos) << source;
    source.replace(at, source.find(',', at) + 1 - at, marked);
    ASSERT_TRUE(rig::write_file(planted / "xterm.src", source));
    const std::vector<std::pair<std::string, std::string>> places = {
        {"HOME", planted / "home"}, {"TERMINFO", planted / "a"}, {"TERMINFO_DIRS", planted / "b"}};
    for (const auto& [variable, folder] : places) {
        SCOPED_TRACE(variable);
        const std::string into = variable == "HOME" ? folder + "/.terminfo" : folder;
        // tic writes to $HOME/.terminfo where it cannot use the folder it is given:
        // the folder exists, and HOME is the test's own.
        std::filesystem::create_directories(into);
        ASSERT_EQ(rig::run_command({"/usr/bin/env", "HOME=" + planted.path(), "/usr/bin/tic", "-o",
                                    into, planted / "xterm.src"})
                      .status,
                  0);
        ASSERT_TRUE(rig::path_exists(into + "/x/xterm"));
        RunOptions options = package.run_options();
        options.env = {{variable, folder}};
        Terminal t(options);
        ASSERT_TRUE(t.wait_for_text(rig::window_title(WELCOME_TITLE))) << t.dump();
        EXPECT_EQ(t.output().find("PLANTED"), std::string::npos) << t.dump();
    }
}

// A crash (SIGSEGV, SIGBUS, SIGABRT) still ends the run by its signal, with the
// console log level put back first.
TEST(Startup, AFatalSignalPutsTheLevelBackBeforeItEndsTheRun) {
    for (int signal_number : {SIGSEGV, SIGBUS, SIGABRT}) {
        SCOPED_TRACE(signal_number);
        FixturePackage package;
        Terminal t(package.run_options());
        ASSERT_TRUE(t.wait_for_text(rig::window_title(WELCOME_TITLE))) << t.dump();
        ASSERT_EQ(rig::printk_levels(t.printk()), (std::vector<int>{3, 4, 1, 7}));
        t.send_signal(signal_number);
        EXPECT_EQ(t.wait_exit(), -1) << t.dump();
        EXPECT_EQ(rig::printk_levels(t.printk()), (std::vector<int>{7, 4, 1, 7})) << t.printk();
    }
}

}  // namespace
