// Guest tests: the release tarball of this machine's architecture, unpacked into a
// path with blanks inside bare Debian 11, 12 and 13 roots (minbase, nothing added),
// and the installer started there on the terminal rig inside the sandbox. A whole
// first installation runs the tarball's own install script, in English and in
// Japanese, and is compared with the same run on the build machine: the same log
// entries and the same button rows. Also: the refusal without root, a root without
// any UTF-8 locale, a terminal the guest does not know, and the aarch64 executable
// under user-mode emulation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/expected_steps.hpp"
#include "support/first_installation.hpp"
#include "support/fixture_package.hpp"
#include "support/guest_roots.hpp"
#include "support/log_reader.hpp"
#include "support/newt_screen.hpp"
#include "support/process.hpp"
#include "support/screen_texts.hpp"
#include "support/session.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal.hpp"

namespace {

using namespace rig::texts;
using namespace rig::acts;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rig::in_window;
using rig::Key;
using rig::RunOptions;
using rig::Terminal;
using rig::records::CMD_CHECK;
using rig::records::CMD_INSTALL;
using rig::records::CMD_PM_CHECK;
using rig::records::CMD_PROBE;
using rig::records::CMD_XSERVER;
using rig::records::done;
using Lines = std::vector<std::string>;

// Where the tarball was unpacked in the guest: root's home, and for an ordinary user
// (who cannot enter root's home) a shared folder.
const std::string AT = "/root/Quorvex Tools";
const std::string AT_FOR_USER = "/tmp/Quorvex Tools";
const std::string LEVELS = "7 4 1 7";
const char* const ROOTS[] = {"debian11", "debian12", "debian13"};

std::string release_tarball(const std::string& arch) {
    const char* dir = std::getenv("QVX_RELEASE_DIR");
    return std::string(dir && *dir ? dir : QVX_RELEASE_DIR) +
           "/quorvex-tools-" QVX_RELEASE_VERSION "-" + arch + ".tar.gz";
}

// One release tarball unpacked on this machine. Its pm.sh and detect-xserver.sh are
// replaced by the rig's scripted stand-ins (no X server, nothing missing): their real
// runs would reach a real package manager and the machine's processes, and have tests
// of their own; here the point is the executable and the install script on the guest.
struct Unpacked {
    rig::TempDir dir{"qvx-release"};
    rig::FixturePackage stand_ins;
    std::string top;    // the tarball's one top folder, on this machine
    std::string error;  // why it could not be unpacked

    explicit Unpacked(const std::string& arch) {
        const std::string tarball = release_tarball(arch);
        if (!rig::path_exists(tarball)) {
            error = tarball + " is missing: ./scripts/release --arch " + arch + " writes it";
            return;
        }
        rig::CommandResult r =
            rig::run_command({"/usr/bin/tar", "-xzf", tarball, "-C", dir.path()});
        if (r.status != 0) {
            error = "cannot unpack " + tarball + ": " + r.out;
            return;
        }
        std::vector<fs::path> entries;
        for (const auto& e : fs::directory_iterator(dir.path())) entries.push_back(e.path());
        if (entries.size() != 1 || !rig::path_exists(entries[0].string() + "/install")) {
            error = tarball + " does not hold one top folder with the install script";
            return;
        }
        top = entries[0].string();
        for (const char* script : {"installer/pm.sh", "installer/detect-xserver.sh"}) {
            fs::copy_file(stand_ins.root() + "/" + script, top + "/" + script,
                          fs::copy_options::overwrite_existing);
        }
    }

    // The stand-ins keep their records beside the fixture's root, at this path.
    std::string records() const { return fs::path(stand_ins.root()).parent_path().string(); }
};

// The installer of `package` started in `root` (empty: on this machine), the package
// seen at `at` there.
RunOptions installer_run(const Unpacked& package, const std::string& root,
                         const std::string& language, const std::string& at = AT) {
    RunOptions o;
    if (!language.empty()) o.env = {{"LANGUAGE", language}};
    if (root.empty()) {
        o.argv = {package.top + "/installer/quorvex-installer"};
        return o;
    }
    o.argv = {at + "/installer/quorvex-installer"};
    o.sandbox.root = root;
    o.sandbox.binds = {{package.top, at}, {package.records(), package.records()}};
    return o;
}

// The labels of a first installation in one language, and that language.
struct Labels {
    const char* language;  // LANGUAGE of the run ("" for none)
    rig::FirstInstallationLabels shown;
};
const Labels ENGLISH = {"",
                        {"Welcome to Quorvex Tools Installer!", "Next >", "Cancel",
                         "Quorvex Tools Installation Completed", "Exit", "Reboot"}};
const Labels JAPANESE = {"ja",
                         {"インストーラーへようこそ！", "次へ >", "キャンセル",
                          "Quorvex Tools のインストールが完了しました", "終了", "再起動"}};

// What one first installation showed and left behind.
struct Outcome {
    std::optional<rig::ButtonRow> next_cancel;  // the welcome page's buttons
    std::optional<rig::ButtonRow> exit_reboot;  // the completion dialog's buttons
    Lines log;                                  // the install log's entries
    std::string installed_script;               // /usr/lib/quorvex-tools/install as installed
    std::string installed_readme;               // the payload's README as installed
    bool manifest = false;                      // the list of installed files is there
};

// Walks a first installation from the welcome page through " Exit " (nothing reboots),
// checking each screen, the exit status, printk and the absent reboot on the way.
Outcome first_installation(RunOptions options, const Labels& labels, const std::string& where,
                           std::chrono::milliseconds timeout = 10s) {
    SCOPED_TRACE(where + (*labels.language ? std::string(" in ") + labels.language : ""));
    Terminal t(options);
    Outcome out;
    rig::FirstInstallationRows rows = rig::walk_first_installation(t, labels.shown, timeout);
    out.next_cancel = rows.next_cancel;
    out.exit_reboot = rows.exit_reboot;
    EXPECT_EQ(t.printk(), LEVELS) << t.dump();
    out.log = rig::log_entries(t.install_log());
    // The install script ran for real: its tree is in the overlay of /usr/lib.
    const std::string dest = t.state_dir() + "/usr-lib/upper/quorvex-tools";
    EXPECT_FALSE(rig::path_exists(t.state_dir() + "/usr-lib/mem"))
        << "the state folder could not hold the overlay; the installed tree is not readable";
    out.installed_script = rig::read_file(dest + "/install");
    out.installed_readme = rig::read_file(dest + "/README");
    out.manifest = rig::path_exists(dest + "/.installed-files");
    return out;
}

// The root's own files show nothing of a run: it is only ever the overlay's lower layer.
void expect_root_untouched(const std::string& root) {
    EXPECT_FALSE(rig::path_exists(root + "/usr/lib/quorvex-tools")) << root;
    EXPECT_FALSE(rig::path_exists(root + "/var/log/quorvex-tools-install.log")) << root;
    EXPECT_FALSE(rig::path_exists(root + AT)) << root;
}

class Guest : public testing::TestWithParam<const char*> {};

TEST_P(Guest, WholeFirstInstallationAsOnTheBuildMachine) {
    Unpacked package(QVX_HOST_ARCH);
    ASSERT_EQ(package.error, "");
    if (::geteuid() != 0) GTEST_SKIP() << rig::kRootsNeedRoot;
    const std::string root = rig::cached_root(GetParam());
    ASSERT_FALSE(root.empty());
    const std::string tarball_script = rig::read_file(package.top + "/install");
    const std::string tarball_readme = rig::read_file(package.top + "/payload/README");
    ASSERT_NE(tarball_script, "");

    Outcome english = first_installation(installer_run(package, root, ""), ENGLISH, GetParam());
    Outcome japanese = first_installation(installer_run(package, root, "ja"), JAPANESE, GetParam());
    Outcome host_english =
        first_installation(installer_run(package, "", ""), ENGLISH, "the build machine");
    Outcome host_japanese =
        first_installation(installer_run(package, "", "ja"), JAPANESE, "the build machine");

    // The whole run as the log tells it: the tarball's install script checked the
    // system and installed its tree, the stand-ins answered, the driver probe came last.
    const Lines tail = {done(CMD_CHECK, 0),
                        done(CMD_XSERVER, 1),
                        done(CMD_PM_CHECK, 0),
                        "Staging the Quorvex Tools files\n"
                        "Quorvex Tools installed in /usr/lib/quorvex-tools\n",
                        done(CMD_INSTALL, 0),
                        done(CMD_PROBE, 1)};
    for (const Outcome* o : {&english, &japanese}) {
        EXPECT_EQ(o->installed_script, tarball_script);
        EXPECT_EQ(o->installed_readme, tarball_readme);
        EXPECT_TRUE(o->manifest);
        ASSERT_EQ(o->log.size(), tail.size() + 2);
        EXPECT_EQ(o->log[0], "\n\nQuorvex Tools " QVX_RELEASE_VERSION " Installer started.\n");
        EXPECT_EQ(o->log[1].rfind("Checking whether this system can take Quorvex Tools\n", 0), 0u)
            << o->log[1];
        EXPECT_NE(
            o->log[1].find("Privileges: running as root: ok\nThe system requirements are met\n"),
            std::string::npos)
            << o->log[1];
        EXPECT_EQ(Lines(o->log.begin() + 2, o->log.end()), tail);
    }
    // The guest logs what the build machine logs, entry for entry, in both languages.
    EXPECT_EQ(english.log, host_english.log);
    EXPECT_EQ(japanese.log, host_japanese.log);
    // Button rows stand where they stand on the build machine, and the Japanese rows
    // have the English rows' geometry (laid out by columns, not bytes).
    ASSERT_TRUE(host_english.next_cancel && host_english.exit_reboot);
    EXPECT_EQ(english.next_cancel, host_english.next_cancel);
    EXPECT_EQ(english.exit_reboot, host_english.exit_reboot);
    EXPECT_EQ(japanese.next_cancel, host_japanese.next_cancel);
    EXPECT_EQ(japanese.exit_reboot, host_japanese.exit_reboot);
    EXPECT_EQ(japanese.next_cancel, english.next_cancel);
    EXPECT_EQ(japanese.exit_reboot, english.exit_reboot);
    // The stand-ins were asked what they stand for.
    Lines calls = package.stand_ins.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "installer/pm.sh --check gtools"), 4);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "installer/detect-xserver.sh -v"), 4);
    expect_root_untouched(root);
}

// Started by an ordinary user: one translated line on standard error, status 1,
// before the screen comes up; no script runs and nothing is written.
TEST_P(Guest, RefusesToRunWithoutRoot) {
    Unpacked package(QVX_HOST_ARCH);
    ASSERT_EQ(package.error, "");
    if (::geteuid() != 0) GTEST_SKIP() << rig::kRootsNeedRoot;
    const std::string root = rig::cached_root(GetParam());
    ASSERT_FALSE(root.empty());
    // The stand-ins could record a call made as that user.
    for (const std::string& p : {package.records(), package.records() + "/rig"})
        ::chmod(p.c_str(), 0755);
    ::chmod((package.records() + "/rig/calls").c_str(), 0666);
    ::chmod((package.records() + "/rig/count").c_str(), 0777);

    std::string lines[2];
    const char* languages[] = {"", "ja"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(std::string(GetParam()) + " LANGUAGE=" + languages[i]);
        RunOptions o = installer_run(package, root, languages[i], AT_FOR_USER);
        o.sandbox.user = rig::NOBODY;
        Terminal t(o);
        EXPECT_EQ(t.wait_exit(), std::optional<int>(1)) << t.dump();
        // The screen never came up: the output is the one line.
        lines[i] = t.output();
        while (!lines[i].empty() && (lines[i].back() == '\n' || lines[i].back() == '\r'))
            lines[i].pop_back();
        EXPECT_EQ(lines[i].find('\n'), std::string::npos) << t.output();
        EXPECT_EQ(lines[i].find('\x1b'), std::string::npos) << t.output();
        EXPECT_FALSE(t.install_log_exists()) << t.dump();
        EXPECT_EQ(t.printk(), LEVELS) << t.dump();
        EXPECT_FALSE(rig::path_exists(t.state_dir() + "/usr-lib/upper/quorvex-tools"));
    }
    EXPECT_NE(lines[0].find("root"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1], "");
    EXPECT_NE(lines[1], lines[0]) << "the Japanese run printed the English line";
    EXPECT_TRUE(package.stand_ins.calls().empty());
    expect_root_untouched(root);
}

// With no UTF-8 locale in the guest the C library has no character widths: English
// runs as always, and a translation may fall back, but nothing breaks.
TEST_P(Guest, RootWithoutAnyUtf8Locale) {
    Unpacked package(QVX_HOST_ARCH);
    ASSERT_EQ(package.error, "");
    if (::geteuid() != 0) GTEST_SKIP() << rig::kRootsNeedRoot;
    const std::string root = rig::cached_root(GetParam());
    ASSERT_FALSE(root.empty());
    auto without_locales = [&](const std::string& language) {
        RunOptions o = installer_run(package, root, language);
        // Removed in the overlay of /usr/lib only; the command proves they are gone.
        o.argv = {"/bin/sh", "-c",
                  "rm -rf /usr/lib/locale/C.utf8 /usr/lib/locale/C.UTF-8 && "
                  "! ls /usr/lib/locale | grep -qi utf && exec \"$0\"",
                  o.argv[0]};
        return o;
    };
    const std::string tarball_script = rig::read_file(package.top + "/install");
    Outcome english = first_installation(without_locales(""), ENGLISH, GetParam());
    // Without a locale for its characters the C library hands out the texts as written.
    Outcome japanese = first_installation(without_locales("ja"), ENGLISH, GetParam());
    for (const Outcome* o : {&english, &japanese}) {
        EXPECT_EQ(o->installed_script, tarball_script);
        EXPECT_EQ(o->log.empty() ? "" : o->log.back(), done(CMD_PROBE, 1));
        EXPECT_TRUE(o->next_cancel && o->exit_reboot);
    }
    EXPECT_EQ(japanese.next_cancel, english.next_cancel);
    EXPECT_EQ(japanese.exit_reboot, english.exit_reboot);
    expect_root_untouched(root);
}

// A terminal the guest's terminfo does not describe ends the run the way it does on
// the build machine.
TEST_P(Guest, TerminalTheGuestDoesNotKnow) {
    Unpacked package(QVX_HOST_ARCH);
    ASSERT_EQ(package.error, "");
    if (::geteuid() != 0) GTEST_SKIP() << rig::kRootsNeedRoot;
    const std::string root = rig::cached_root(GetParam());
    ASSERT_FALSE(root.empty());
    struct Seen {
        std::optional<int> status;
        std::string printk;
        Lines log;
    } seen[2];
    const std::string roots[] = {root, ""};
    for (int i = 0; i < 2; ++i) {
        RunOptions o = installer_run(package, roots[i], "");
        o.term = "st-256color";  // in ncurses-term, which minbase lacks
        Terminal t(o);
        seen[i] = {t.wait_exit(), t.printk(), rig::log_entries(t.install_log())};
        EXPECT_EQ(seen[i].status, std::optional<int>(1)) << t.dump();
        EXPECT_EQ(seen[i].printk, LEVELS) << t.dump();
        EXPECT_FALSE(t.find("Welcome")) << t.dump();
    }
    EXPECT_EQ(seen[0].log, seen[1].log);
    EXPECT_FALSE(seen[0].log.empty());
}

INSTANTIATE_TEST_SUITE_P(Roots, Guest, testing::ValuesIn(ROOTS),
                         [](const auto& info) { return std::string(info.param); });

// The aarch64 executable on a Debian 12 root under user-mode emulation: the welcome
// page, then a confirmed cancel. The emulator is static, so it runs inside the root.
TEST(GuestAarch64, WelcomePageAndCancelUnderEmulation) {
    const std::string qemu = "/usr/bin/qemu-aarch64-static";
    ASSERT_TRUE(rig::path_exists(qemu)) << qemu << " is missing (scripts/deps installs it)";
    if (::geteuid() != 0) GTEST_SKIP() << rig::kRootsNeedRoot;
    Unpacked package("aarch64");
    ASSERT_EQ(package.error, "");
    const std::string root = rig::cached_root("debian12");
    ASSERT_FALSE(root.empty());
    RunOptions o = installer_run(package, root, "");
    o.sandbox.binds.push_back({qemu, qemu});
    o.argv.insert(o.argv.begin(), qemu);
    Terminal t(o);
    ASSERT_TRUE(
        rig::play(t, {see(ENGLISH.shown.welcome_text, 30s), focus("Next >", 30s), press(Key::Tab),
                      focus("Cancel", 30s), press(Key::Enter), see(CONFIRM, 30s), focus("No", 30s),
                      press(Key::Tab), focus("Yes", 30s), press(Key::Enter)}));
    EXPECT_EQ(t.wait_exit(30s), std::optional<int>(0)) << t.dump();
    EXPECT_EQ(t.printk(), LEVELS) << t.dump();
    Lines log = rig::log_entries(t.install_log());
    ASSERT_FALSE(log.empty()) << t.dump();
    EXPECT_EQ(log.back(), "Exiting with code 0\n") << t.dump();
    EXPECT_TRUE(package.stand_ins.calls().empty());
    expect_root_untouched(root);
}

}  // namespace
