// A whole first installation by the self-contained installer, traced with strace:
// neither the installer nor its threads open a shared object or a character-set
// conversion module, in English, in Japanese (double-width button rows), in a
// locale whose character set the C library cannot convert by itself (the
// translation it cannot convert is not used: English), and on a machine without any locale data:
// C.UTF-8 is built into the linked C library, so Japanese still lays out by columns, while a named
// locale the machine lacks runs in the C locale, in English. The scripts the installer starts are
// other programs and are not judged.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/catalogues.hpp"
#include "support/fixture_package.hpp"
#include "support/newt_screen.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rig::FixturePackage;
using rig::Key;
using rig::RunOptions;
using rig::Terminal;

enum class LocaleData { System, Latin1Only, None };

struct LocaleCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    LocaleData data;
    const char* welcome;
    const char* completion;
    const char* exit;  // the completion dialog's first button, without its blanks
};

void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.name; }

const LocaleCase CASES[] = {
    {"English",
     {},
     LocaleData::System,
     "Welcome to Quorvex Tools Installer!",
     "Quorvex Tools Installation Completed",
     "Exit"},
    {"Japanese",
     {{"LANGUAGE", "ja"}},
     LocaleData::System,
     "インストーラーへようこそ！",
     "Quorvex Tools のインストールが完了しました",
     "終了"},
    {"Latin1Locale",
     {{"LC_ALL", "de_DE.ISO-8859-1"}, {"LANGUAGE", "de"}},
     LocaleData::Latin1Only,
     "Welcome to Quorvex Tools Installer!",
     "Quorvex Tools Installation Completed",
     "Exit"},
    {"NoLocaleData",
     {{"LANGUAGE", "ja"}},
     LocaleData::None,
     "Welcome to Quorvex Tools Installer!",
     "Quorvex Tools Installation Completed",
     "Exit"},
};

// The trace files of the installer's own process and threads: the children it
// starts begin with an execve of another program.
std::vector<std::string> installer_traces(const std::string& dir, const std::string& installer) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string trace = rig::read_file(entry.path().string());
        std::size_t exec = trace.find("execve(\"");
        if (exec != std::string::npos && trace.compare(exec + 8, installer.size(), installer) != 0)
            continue;
        out.push_back(trace);
    }
    return out;
}

class StaticRun : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(StaticRun, WholeInstallationOpensNoSharedObject) {
    const LocaleCase& c = GetParam();
    FixturePackage package;
    ASSERT_TRUE(rig::add_catalogues(package.root()));
    rig::TempDir work("qvx-trace");
    const std::string traces = work.path() + "/traces";
    fs::create_directories(traces);

    RunOptions options;
    options.env = c.env;
    std::vector<std::string> prefix;
    if (c.data == LocaleData::Latin1Only) {
        // LOCPATH is searched before the machine's locale data.
        const std::string locales = work.path() + "/locales";
        fs::create_directories(locales);
        rig::CommandResult made = rig::run_command({"/usr/bin/localedef", "-i", "de_DE", "-f",
                                                    "ISO-8859-1", locales + "/de_DE.ISO-8859-1"});
        ASSERT_EQ(made.status, 0) << "localedef failed (package locales): " << made.out;
        options.env.push_back({"LOCPATH", locales});
    } else if (c.data == LocaleData::None) {
        // An empty file system over the machine's locale data, in the sandbox's own
        // mount namespace only.
        prefix = {"/bin/sh", "-c",
                  "[ -n \"$QVX_SANDBOX_STATE\" ] && mount -t tmpfs tmpfs /usr/lib/locale && "
                  "exec \"$@\"",
                  "sh"};
    }
    options.argv = prefix;
    options.argv.insert(options.argv.end(),
                        {"/usr/bin/strace", "-ff", "-qq", "-e", "trace=execve,open,openat", "-o",
                         traces + "/trace", package.installer()});
    Terminal t(options);
    ASSERT_TRUE(t.wait_for([&] { return rig::in_window(t, c.welcome); }, 20s)) << t.dump();
    t.press(Key::Enter);
    ASSERT_TRUE(t.wait_for([&] { return rig::in_window(t, rig::window_title(c.completion)); }, 20s))
        << t.dump();
    t.press(Key::Tab);
    ASSERT_TRUE(t.wait_for([&] { return rig::focused_button(t) == std::string(c.exit); }))
        << t.dump();
    t.press(Key::Enter);
    ASSERT_EQ(t.wait_exit(20s), 0) << t.dump();

    std::vector<std::string> own = installer_traces(traces, package.installer());
    ASSERT_FALSE(own.empty()) << "no trace of the installer itself";
    const std::regex shared_object(R"re(open(at)?\([^"]*"[^"]*\.so[."])re");
    bool opened_something = false;
    for (const std::string& trace : own) {
        EXPECT_FALSE(std::regex_search(trace, shared_object)) << trace;
        opened_something = opened_something || trace.find("open") != std::string::npos;
    }
    EXPECT_TRUE(opened_something) << "the trace shows no file opened at all";
}

INSTANTIATE_TEST_SUITE_P(Locales, StaticRun, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
