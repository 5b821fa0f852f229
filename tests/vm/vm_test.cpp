// VM tests: the release tarball in real Debian virtual machines (tools/vms images
// under qemu). The interactive first installation on the VGA console (TERM=linux,
// read from the text buffer) and on the serial console (a line that reports no size)
// in English, Japanese and Chinese, with kernel messages of levels 3 and 4 written
// while it runs: the kernel keeps them off the screen, shows a level-1 one, and the
// console log level is the guest's own again afterwards. Reboot in the completion
// dialog restarts the guest for real (qemu, started with -no-reboot, ends). The
// unattended runs (3, then 4, then --remove --reboot), once with pm.sh installing
// from the archive; a kernel updated and not booted, whose headers the archive no
// longer offers (the installer says to restart into the newer kernel and installs
// nothing); and the Ansible role over ssh against three guests at once.
#include "support/vm.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/catalogues.hpp"
#include "support/newt_screen.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal.hpp"

namespace {

using namespace std::chrono_literals;
using rig::Key;
using rig::Terminal;
using rig::Vm;

const std::string VERSION = QVX_RELEASE_VERSION;
const std::string TOP = "/root/Quorvex Tools/quorvex-tools-" + VERSION;
const std::string INSTALLER = TOP + "/installer/quorvex-installer";
// What every guest's kernel.printk holds at boot (no "quiet" on the command line).
const std::string LEVELS = "7 4 1 7";
// The kernel's last word when the guest restarts (not a crash, not a power-off).
const std::string RESTARTING = "reboot: Restarting system";

std::string release_tarball() {
    const char* dir = std::getenv("QVX_RELEASE_DIR");
    return std::string(dir && *dir ? dir : QVX_RELEASE_DIR) + "/quorvex-tools-" + VERSION + "-" +
           QVX_HOST_ARCH + ".tar.gz";
}

std::string tag() {
    std::random_device rd;
    return std::to_string(rd() % 100000);
}

// The screen's rows as one line: a message the console wrapped at its right edge is
// found whole.
std::string flat(const Terminal& s) {
    std::string out;
    for (int r = 0; r < s.rows(); ++r) out += s.row(r);
    return out;
}

std::string trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\n");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\n") - b + 1);
}

// The words of `s` with one blank between each two.
std::string words(const std::string& s) {
    std::istringstream in(s);
    std::string w, out;
    while (in >> w) out += (out.empty() ? "" : " ") + w;
    return out;
}

// kernel.printk of the guest, its blanks and tabs as single blanks.
std::string printk(Vm& vm) { return words(vm.ssh("cat /proc/sys/kernel/printk").out); }

// The guest as a test needs it: reachable through ssh, with the release tarball
// unpacked in root's home and a script that starts its installer as a user would,
// in a language, and says how it ended.
void prepare(Vm& vm) {
    ASSERT_EQ(vm.error(), "");
    ASSERT_TRUE(vm.wait_for_ssh()) << "no ssh login into " << vm.name() << "\n" << vm.dump();
    ASSERT_TRUE(vm.copy_in(release_tarball(), "/root/qvx.tar.gz")) << release_tarball();
    rig::CommandResult r = vm.ssh(
        "mkdir -p '/root/Quorvex Tools' && tar -xzf /root/qvx.tar.gz -C '/root/Quorvex Tools' && "
        "printf '%s\\n' '#!/bin/sh' 'cd \"" +
        TOP +
        "\" || exit 1' 'LANG=C.UTF-8 LANGUAGE=${1-} installer/quorvex-installer' "
        "'echo \"qvx-end-$?\"' >/root/go && chmod 755 /root/go");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(printk(vm), LEVELS);
}

// Writes kernel messages of levels 3, 4 and 1 (in that order), as a package script
// can while the installer runs.
void write_kernel_messages(Vm& vm, const std::string& t) {
    rig::CommandResult r =
        vm.ssh("for l in 3 4 1; do printf '<%s>qvx-kmsg-%s-" + t + "\\n' $l $l >/dev/kmsg; done");
    EXPECT_EQ(r.status, 0) << r.err;
    // All three are in the kernel's log: only the console kept two of them out.
    rig::CommandResult log = vm.ssh("dmesg | grep -c 'qvx-kmsg-[341]-" + t + "'");
    EXPECT_EQ(trim(log.out), "3") << log.out << log.err;
}

// The labels of a language ("" for English), from the build's catalogues.
struct Labels {
    std::string next, exit, reboot, completion, help;
};
Labels labels(const std::string& language) {
    auto tr = [&](const char* msgid) {
        return trim(language.empty() ? std::string(msgid) : rig::translate(language, msgid));
    };
    Labels l{tr("Next >"), tr(" Exit "), tr("Reboot"), "", ""};
    std::string title = language.empty() ? "%s Installation Completed"
                                         : rig::translate(language, "%s Installation Completed");
    l.completion = title.replace(title.find("%s"), 2, "Quorvex Tools");
    // The help line's first part, up to its separator.
    std::string help = tr("  <Tab> to switch between elements  |  <Space> to select");
    l.help = trim(help.substr(0, help.find('|')));
    return l;
}

// ---- the rig itself ------------------------------------------------------------------------

// The processes whose command line names `word` (qemu names its overlay).
int processes_naming(const std::string& word) {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmdline = rig::read_file(entry.path().string() + "/cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find(word) != std::string::npos && pid != std::to_string(::getpid())) ++n;
    }
    return n;
}

// The kernel has started on the serial console.
bool booting(Vm& vm) {
    Terminal& s = vm.serial();
    return s.wait_for([&] { return s.output().find("Linux version") != std::string::npos; }, 60s);
}

// A VM is gone with the test that started it: when the test ends normally (the rig's
// destructor), and when the test process dies without running it (killed by ctest's
// timeout): qemu dies with it and nothing keeps running.
TEST(VmRig, StopsWithTheTestThatStartedIt) {
    if (::geteuid() != 0) GTEST_SKIP() << rig::kVmsNeedRoot;
    std::string overlay;
    {
        Vm vm({"debian12"});
        ASSERT_EQ(vm.error(), "");
        overlay = vm.overlay();
        ASSERT_TRUE(booting(vm)) << vm.dump();
        EXPECT_EQ(processes_naming(overlay), 1);
        EXPECT_TRUE(rig::path_exists(overlay));
    }
    EXPECT_EQ(processes_naming(overlay), 0);
    EXPECT_FALSE(rig::path_exists(overlay));

    rig::TempDir dir;
    const std::string note = dir / "overlay";
    int status = rig::run_in_child([&] {
        Vm vm({"debian12"});
        rig::write_file(note, vm.overlay());
        if (!booting(vm)) return 1;
        _exit(0);  // no destructor runs
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string left = rig::read_file(note);
    ASSERT_NE(left, "");
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = processes_naming(left) == 0;
        if (!gone) ::usleep(100000);
    }
    EXPECT_TRUE(gone) << "qemu outlived the test process";
    rig::remove_tree(left.substr(0, left.rfind('/')));
}

// ---- the VGA console ----------------------------------------------------------------------

// A first installation on tty1 as its user sees it, ended with Exit.
void first_installation_on_vga(Vm& vm) {
    SCOPED_TRACE("the VGA console of " + vm.name());
    const Labels l = labels("");
    ASSERT_TRUE(vm.wait_vga(
        [&](const Terminal& s) { return s.find("root@" + vm.name()).has_value(); }, 60s))
        << vm.dump();
    vm.type("/root/go\n");
    ASSERT_TRUE(vm.wait_vga(
        [&](const Terminal& s) {
            return rig::in_window(s, "Welcome to Quorvex Tools Installer!") &&
                   rig::focused_button(s) == l.next;
        },
        90s))
        << vm.dump();
    EXPECT_EQ(printk(vm), "3 4 1 7");
    const std::string t = tag();
    write_kernel_messages(vm, t);
    // The console shows what the kernel lets through: the level-1 message, not the others.
    EXPECT_TRUE(vm.wait_vga(
        [&](const Terminal& s) { return flat(s).find("qvx-kmsg-1-" + t) != std::string::npos; },
        10s))
        << vm.dump();
    const std::string shown = flat(vm.vga());
    EXPECT_EQ(shown.find("qvx-kmsg-3-" + t), std::string::npos) << vm.dump();
    EXPECT_EQ(shown.find("qvx-kmsg-4-" + t), std::string::npos) << vm.dump();

    vm.sendkey("ret");
    ASSERT_TRUE(vm.wait_vga(
        [&](const Terminal& s) {
            return rig::in_window(s, "Congratulations!") && rig::focused_button(s) == l.reboot;
        },
        180s))
        << vm.dump();
    vm.sendkey("tab");
    ASSERT_TRUE(
        vm.wait_vga([&](const Terminal& s) { return rig::focused_button(s) == l.exit; }, 20s))
        << vm.dump();
    vm.sendkey("ret");
    EXPECT_TRUE(
        vm.wait_vga([&](const Terminal& s) { return s.find("qvx-end-0").has_value(); }, 60s))
        << vm.dump();
    EXPECT_EQ(printk(vm), LEVELS);
    rig::CommandResult installed = vm.ssh("cat /usr/lib/quorvex-tools/VERSION");
    EXPECT_EQ(trim(installed.out), VERSION) << installed.err;
}

// ---- the serial console -------------------------------------------------------------------

// A first installation on ttyS0, a line that reports a size of 0x0, in `language`;
// Reboot in the completion dialog restarts the guest, and qemu ends.
void first_installation_on_serial_then_reboot(Vm& vm, const std::string& language) {
    SCOPED_TRACE("the serial console of " + vm.name() + " in " +
                 (language.empty() ? "English" : language));
    const Labels l = labels(language);
    Terminal& s = vm.serial();
    s.send("\r");
    ASSERT_TRUE(s.wait_for_text("root@" + vm.name(), 30s)) << vm.dump();
    s.send("stty rows 0 cols 0; echo \"qvx-size=$(stty size)\"\r");
    ASSERT_TRUE(s.wait_for_text("qvx-size=0 0", 20s)) << vm.dump();
    s.send("/root/go " + language + "\r");
    ASSERT_TRUE(s.wait_for([&] { return rig::focused_button(s) == l.next; }, 90s)) << vm.dump();
    // Of a size it cannot learn, the installer draws at 80x24: the help line is on the
    // 24th row.
    auto help = s.find(l.help);
    ASSERT_TRUE(help) << vm.dump();
    EXPECT_EQ(help->first, 23) << vm.dump();
    EXPECT_EQ(printk(vm), "3 4 1 7");
    const std::string t = tag();
    write_kernel_messages(vm, t);
    EXPECT_TRUE(
        s.wait_for([&] { return s.output().find("qvx-kmsg-1-" + t) != std::string::npos; }, 10s))
        << vm.dump();
    EXPECT_EQ(s.output().find("qvx-kmsg-3-" + t), std::string::npos) << vm.dump();
    EXPECT_EQ(s.output().find("qvx-kmsg-4-" + t), std::string::npos) << vm.dump();

    s.press(Key::Enter);
    ASSERT_TRUE(s.wait_for(
        [&] { return rig::in_window(s, l.completion) && rig::focused_button(s) == l.reboot; },
        180s))
        << vm.dump();
    s.press(Key::Enter);
    // The guest restarts for real: qemu, started with -no-reboot, ends.
    EXPECT_EQ(vm.wait_exit(180s), std::optional<int>(0)) << vm.dump();
    EXPECT_NE(s.output().find(RESTARTING), std::string::npos) << vm.dump();
}

// ---- the unattended runs ------------------------------------------------------------------

rig::CommandResult unattended(Vm& vm, const std::string& options) {
    return vm.ssh("'" + INSTALLER + "' --unattended " + options, 900s);
}

// A first unattended installation (status 3: the guest must restart) and a second
// one (4: nothing to do), the console log level the guest's own after each.
void unattended_install_twice(Vm& vm) {
    SCOPED_TRACE("the unattended runs in " + vm.name());
    rig::CommandResult first = unattended(vm, "");
    EXPECT_EQ(first.status, 3) << first.out << first.err;
    EXPECT_NE(first.out.find("The virtual machine must be restarted to finish."), std::string::npos)
        << first.out;
    EXPECT_EQ(printk(vm), LEVELS);
    rig::CommandResult second = unattended(vm, "");
    EXPECT_EQ(second.status, 4) << second.out << second.err;
    EXPECT_EQ(printk(vm), LEVELS);
}

struct Guest {
    const char* image;
    const char* serial_language;  // "" for English
    bool packages_from_archive;   // pm.sh installs some of what the tools need from the archive
};

void PrintTo(const Guest& g, std::ostream* os) { *os << g.image; }

class Consoles : public testing::TestWithParam<Guest> {};

// In one boot: the VGA console's run (Exit), the removal, the serial console's run
// (Reboot). In the guest whose image lacks pm.sh's packages, the unattended runs come
// first, and its pm.sh installs them from the archive.
TEST_P(Consoles, FirstInstallationOnEachConsoleThenRebootRestartsTheGuest) {
    const Guest& g = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << rig::kVmsNeedRoot;
    ASSERT_TRUE(rig::path_exists(release_tarball()))
        << release_tarball() << " is missing: ./scripts/release --arch " << QVX_HOST_ARCH;
    Vm vm({g.image});
    prepare(vm);
    if (HasFatalFailure()) return;
    if (g.packages_from_archive) {
        // (The image has the compiler and the kernel's headers, the big ones, already.)
        const std::string check =
            "test \"$(dpkg-query -W -f='${db:Status-Abbrev}\\n' make dkms x11-xserver-utils "
            "2>/dev/null | grep -c '^ii')\" = 3";
        EXPECT_NE(vm.ssh(check).status, 0) << "the image has pm.sh's packages already";
        unattended_install_twice(vm);
        rig::CommandResult now = vm.ssh(check);
        EXPECT_EQ(now.status, 0) << "pm.sh did not install them: " << now.out << now.err;
        rig::CommandResult removed = unattended(vm, "--remove");
        EXPECT_EQ(removed.status, 3) << removed.out << removed.err;
    }
    first_installation_on_vga(vm);
    if (HasFatalFailure()) return;
    rig::CommandResult removed = unattended(vm, "--remove");
    ASSERT_EQ(removed.status, 3) << removed.out << removed.err;
    first_installation_on_serial_then_reboot(vm, g.serial_language);
}

INSTANTIATE_TEST_SUITE_P(Guests, Consoles,
                         testing::Values(Guest{"debian11", "", false},
                                         Guest{"debian12", "ja", false},
                                         Guest{"debian12-dbus", "", false},
                                         Guest{"debian13", "zh_CN", true}),
                         [](const auto& info) {
                             std::string n = info.param.image;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

class Unattended : public testing::TestWithParam<const char*> {};

// 3, then 4, then --remove --reboot restarts the guest.
TEST_P(Unattended, InstallAgainThenRemoveWithReboot) {
    if (::geteuid() != 0) GTEST_SKIP() << rig::kVmsNeedRoot;
    ASSERT_TRUE(rig::path_exists(release_tarball())) << release_tarball() << " is missing";
    Vm vm({GetParam()});
    prepare(vm);
    if (HasFatalFailure()) return;
    unattended_install_twice(vm);
    // The run restarts the guest; its ssh session may end with the guest.
    rig::CommandResult removed = unattended(vm, "--remove --reboot");
    EXPECT_NE(removed.out.find("Restarting the virtual machine."), std::string::npos)
        << removed.out << removed.err;
    EXPECT_EQ(vm.wait_exit(180s), std::optional<int>(0)) << vm.dump();
    EXPECT_NE(vm.serial().output().find(RESTARTING), std::string::npos) << vm.dump();
}

INSTANTIATE_TEST_SUITE_P(Guests, Unattended,
                         testing::Values("debian11", "debian12", "debian12-dbus"),
                         [](const auto& info) {
                             std::string n = info.param;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// ---- a kernel updated, the guest not restarted --------------------------------------------

// The guest as an upgrade leaves it once the archive no longer offers the running
// kernel's headers: those headers, and what the tools' packages would add first (the
// compiler, make, dkms, the X utilities), removed, and an apt pin of priority -1 that
// takes every version of the headers off offer.
const char* const RUNNING_HEADERS_GONE = R"(set -e
running=$(uname -r)
DEBIAN_FRONTEND=noninteractive apt-get -y -q remove gcc make dkms x11-xserver-utils \
  linux-headers-amd64 "linux-headers-$running" >/dev/null
printf 'Package: linux-headers-%s\nPin: version *\nPin-Priority: -1\n' "$running" \
  >/etc/apt/preferences.d/qvx-running-headers
)";

// A newer kernel installed and not booted: the kernel of the suite $1 (backports) of
// the guest's own archive, as an upgrade installs it (the modules of Debian 12's are in
// /lib/modules, those of Debian 13's in /usr/lib/modules, in a package apart).
const char* const NEWER_KERNEL_FROM_ARCHIVE = R"(set -e
sed -n "s/^deb \([^ ]*\) [^ ]* main$/deb \1 $1 main/p" /etc/apt/sources.list \
  >/etc/apt/sources.list.d/qvx-newer-kernel.list
grep -q . /etc/apt/sources.list.d/qvx-newer-kernel.list
apt-get update -q >/dev/null
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends -t "$1" \
  linux-image-amd64 >/dev/null
)";

// Runs `script` in the guest with the one argument `arg`.
rig::CommandResult run_script(Vm& vm, const char* script, const std::string& arg) {
    return vm.ssh("sh -s '" + arg + "' <<'QVX'\n" + script + "QVX\n", 600s);
}

// The releases of the kernel packages installed besides the running kernel's.
std::string other_kernels(Vm& vm) {
    return trim(
        vm.ssh("dpkg-query -W -f='${db:Status-Abbrev} ${Package}\\n' 'linux-image-[0-9]*' | "
               "sed -n 's/^ii  linux-image-//p' | grep -vx \"$(uname -r)\"")
            .out);
}

// Every package the guest knows of and its state, one a line.
std::string package_states(Vm& vm) {
    return vm.ssh("dpkg-query -W -f='${Package} ${Version} ${db:Status-Abbrev}\\n' | sort").out;
}

// The text inside the window that shows `text`, its rows joined by blanks and every
// run of blanks made one: a sentence that the window wrapped is found whole.
std::string window_text(const Terminal& s, const std::string& text) {
    std::optional<rig::Frame> f = rig::frame_around(s, text);
    if (!f) return "";
    std::string rows;
    for (int r = f->top + 1; r < f->bottom; ++r)
        rows += " " + s.cells(r, f->left + 1, f->inner_width());
    return words(rows);
}

// The kernel-updated sentence in `language` ("" for English), naming `release`.
std::string kernel_newer_sentence(const std::string& language, const std::string& release) {
    const char* msgid =
        "The package repositories do not offer the headers of the running Linux kernel, and a "
        "newer kernel is installed. Restart the virtual machine into kernel %s, then start the "
        "installer again.";
    std::string text = language.empty() ? msgid : rig::translate(language, msgid);
    std::size_t at = text.find("%s");
    if (at == std::string::npos) return "";
    return words(text.replace(at, 2, release));
}

struct KernelGuest {
    const char* image;
    const char* language;      // of the interactive run, "" for English
    const char* kernel_suite;  // the suite of the archive whose newer kernel is installed
};

void PrintTo(const KernelGuest& g, std::ostream* os) { *os << g.image; }

class KernelUpdated : public testing::TestWithParam<KernelGuest> {};

// A newer kernel installed, not running, and no headers of the running one to be had:
// the installer, unattended and on the serial console, says to restart into the newer
// kernel, before anything is installed (unattended: status 3, the guest must restart).
TEST_P(KernelUpdated, SaysRestartIntoTheNewerKernelAndInstallsNothing) {
    const KernelGuest& g = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << rig::kVmsNeedRoot;
    ASSERT_TRUE(rig::path_exists(release_tarball())) << release_tarball() << " is missing";
    Vm vm({g.image});
    prepare(vm);
    if (HasFatalFailure()) return;
    const std::string running = trim(vm.ssh("uname -r").out);
    rig::CommandResult setup = run_script(vm, RUNNING_HEADERS_GONE, "");
    ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
    setup = run_script(vm, NEWER_KERNEL_FROM_ARCHIVE, g.kernel_suite);
    ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
    const std::string newer = other_kernels(vm);
    ASSERT_TRUE(!newer.empty() && newer.find('\n') == std::string::npos)
        << "not one newer kernel installed besides " << running << ": " << newer;
    rig::CommandResult absent = vm.ssh(
        "dpkg-query -W -f='${Package} ${db:Status-Abbrev}\\n' gcc make dkms "
        "linux-headers-" +
        running + " 2>/dev/null | grep ' ii'");
    ASSERT_NE(absent.status, 0) << "still installed: " << absent.out;
    const std::string before = package_states(vm);
    ASSERT_NE(before, "");

    {
        SCOPED_TRACE("the unattended run in " + vm.name());
        rig::CommandResult run = unattended(vm, "");
        EXPECT_EQ(run.status, 3) << run.out << run.err;
        EXPECT_NE(words(run.err).find(kernel_newer_sentence("", newer)), std::string::npos)
            << run.out << run.err;
        EXPECT_EQ(package_states(vm), before) << "the run changed the guest's packages";
        const std::string log = vm.ssh("cat /var/log/quorvex-tools-install.log").out;
        EXPECT_NE(log.find("the newer kernel " + newer + " is installed: restart into it"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Error: " + kernel_newer_sentence("", newer) + "\n"), std::string::npos)
            << log;
        EXPECT_NE(log.find("Exiting with code 3"), std::string::npos) << log;
        EXPECT_EQ(printk(vm), LEVELS);
    }

    SCOPED_TRACE("the serial console of " + vm.name() + " in " +
                 (*g.language ? g.language : "English"));
    const Labels l = labels(g.language);
    auto tr = [&](const char* msgid) {
        return *g.language ? trim(rig::translate(g.language, msgid)) : std::string(msgid);
    };
    Terminal& s = vm.serial();
    s.send("\r");
    ASSERT_TRUE(s.wait_for_text("root@" + vm.name(), 30s)) << vm.dump();
    s.send("stty rows 24 cols 80; /root/go " + std::string(g.language) + "\r");
    ASSERT_TRUE(s.wait_for([&] { return rig::focused_button(s) == l.next; }, 90s)) << vm.dump();
    s.press(Key::Enter);
    // The packages the run would install, asked for first.
    ASSERT_TRUE(s.wait_for(
        [&] {
            return s.find(rig::window_title(tr("Component Installation"))) &&
                   rig::focused_button(s) == l.next;
        },
        120s))
        << vm.dump();
    s.press(Key::Enter);
    const std::string sentence = kernel_newer_sentence(g.language, newer);
    ASSERT_TRUE(s.wait_for(
        [&] {
            return window_text(s, newer).find(sentence) != std::string::npos &&
                   rig::focused_button(s) == l.exit;
        },
        180s))
        << sentence << "\n"
        << vm.dump();
    EXPECT_TRUE(s.find(rig::window_title(tr("Error")))) << vm.dump();
    s.press(Key::Enter);
    EXPECT_TRUE(s.wait_for_text("qvx-end-1", 30s)) << vm.dump();
    EXPECT_EQ(package_states(vm), before) << "the run changed the guest's packages";
    EXPECT_EQ(printk(vm), LEVELS);
}

INSTANTIATE_TEST_SUITE_P(Guests, KernelUpdated,
                         testing::Values(KernelGuest{"debian12", "", "bookworm-backports"},
                                         KernelGuest{"debian13", "de", "trixie-backports"}),
                         [](const auto& info) { return std::string(info.param.image); });

// ---- the Ansible role ---------------------------------------------------------------------

// "ok=N changed=N unreachable=N failed=N" of each host in a play's recap.
std::map<std::string, std::map<std::string, int>> recap(const std::string& out) {
    std::map<std::string, std::map<std::string, int>> hosts;
    std::regex line(R"(^(\S+)\s+:\s+(.*)$)");
    std::regex pair(R"((\w+)=(\d+))");
    std::istringstream in(out.substr(std::min(out.size(), out.find("PLAY RECAP"))));
    std::string l;
    while (std::getline(in, l)) {
        std::smatch m;
        if (!std::regex_match(l, m, line)) continue;
        std::string rest = m[2];
        for (std::sregex_iterator i(rest.begin(), rest.end(), pair), e; i != e; ++i)
            hosts[m[1]][(*i)[1]] = std::stoi((*i)[2]);
    }
    return hosts;
}

// The role against three guests at once over real ssh, logged in with a key as an
// ordinary user who becomes root through sudo: each is installed, restarted (the
// guest reboots inside qemu) and reached again; a second run changes nothing.
TEST(Fleet, RoleInstallsRestartsAndReconnectsOverSsh) {
    if (::geteuid() != 0) GTEST_SKIP() << rig::kVmsNeedRoot;
    ASSERT_TRUE(rig::path_exists(release_tarball())) << release_tarball() << " is missing";
    const std::vector<std::string> images = {"debian11", "debian12", "debian12-dbus"};
    std::vector<std::unique_ptr<Vm>> vms;
    for (const std::string& image : images) {
        vms.push_back(std::make_unique<Vm>(rig::VmOptions{image, false}));
        ASSERT_EQ(vms.back()->error(), "");
    }
    // Every console is read all the while, so that no guest waits for its serial line.
    auto pump = [&] {
        for (auto& vm : vms) vm->serial().wait_for([] { return false; }, 0ms);
    };
    std::vector<bool> up(vms.size(), false);
    for (auto deadline = std::chrono::steady_clock::now() + 300s;
         std::count(up.begin(), up.end(), true) < static_cast<long>(vms.size()) &&
         std::chrono::steady_clock::now() < deadline;) {
        for (std::size_t i = 0; i < vms.size(); ++i) {
            if (!up[i]) up[i] = vms[i]->ssh("true", 15s).status == 0;
            pump();
        }
        vms[0]->serial().wait_for([] { return false; }, 500ms);
    }
    std::string inventory = "[guests]\n";
    for (std::size_t i = 0; i < vms.size(); ++i) ASSERT_TRUE(up[i]) << vms[i]->dump();
    for (auto& vm : vms) {
        inventory += vm->name() + " ansible_port=" + std::to_string(vm->ssh_port()) +
                     " ansible_ssh_private_key_file=" + vm->key() + "\n";
    }
    inventory +=
        "\n[guests:vars]\n"
        "ansible_host=127.0.0.1\n"
        "ansible_user=tester\n"
        // qemu's user network keeps a connection open when its guest restarts: the
        // keep-alive tells Ansible's shared connection that it is gone.
        "ansible_ssh_common_args='-o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
        "-o ServerAliveInterval=5 -o ServerAliveCountMax=3'\n"
        "ansible_python_interpreter=/usr/bin/python3\n"
        "quorvex_tools_reboot=true\n";
    rig::TempDir work("qvx-vm-fleet");
    ASSERT_TRUE(rig::write_file(work / "inventory.ini", inventory));
    const std::string dist = release_tarball().substr(0, release_tarball().rfind('/'));
    const std::string ansible = QVX_ANSIBLE_DIR;
    auto play = [&](const std::string& name) {
        rig::CommandOptions o;
        o.timeout = 600s;
        // The consoles go on being read meanwhile.
        auto run = std::async(std::launch::async, [&] {
            return rig::run_command(
                {"/usr/bin/env", "HOME=" + work.path(), "ANSIBLE_ROLES_PATH=" + ansible + "/roles",
                 "ANSIBLE_NOCOLOR=1", "ANSIBLE_RETRY_FILES_ENABLED=0", "/usr/bin/ansible-playbook",
                 "-i", work / "inventory.ini", ansible + "/install-quorvex-tools.yml", "-e",
                 "quorvex_tools_release_src=" + dist},
                o);
        });
        while (run.wait_for(50ms) != std::future_status::ready) pump();
        rig::CommandResult r = run.get();
        rig::write_file(work / (name + ".out"), r.out);
        return r;
    };
    rig::CommandResult first = play("first");
    EXPECT_EQ(first.status, 0) << first.out;
    auto one = recap(first.out);
    for (auto& vm : vms) {
        EXPECT_EQ(one[vm->name()]["failed"], 0) << vm->name() << "\n" << first.out;
        EXPECT_EQ(one[vm->name()]["unreachable"], 0) << vm->name() << "\n" << first.out;
        EXPECT_GT(one[vm->name()]["changed"], 0) << vm->name() << "\n" << first.out;
        // Restarted once, inside qemu, and reached again.
        EXPECT_TRUE(vm->running()) << vm->dump();
        const std::string& out = vm->serial().output();
        std::size_t restarts = 0;
        for (std::size_t at = out.find(RESTARTING); at != std::string::npos;
             at = out.find(RESTARTING, at + 1))
            ++restarts;
        EXPECT_EQ(restarts, 1u) << vm->dump();
        rig::CommandResult installed = vm->ssh("cat /usr/lib/quorvex-tools/VERSION");
        EXPECT_EQ(trim(installed.out), VERSION) << vm->name() << installed.err;
    }
    rig::CommandResult second = play("second");
    EXPECT_EQ(second.status, 0) << second.out;
    auto two = recap(second.out);
    for (auto& vm : vms) {
        EXPECT_EQ(two[vm->name()]["changed"], 0) << vm->name() << "\n" << second.out;
        EXPECT_EQ(two[vm->name()]["failed"], 0) << vm->name() << "\n" << second.out;
        EXPECT_EQ(
            vm->serial().output().find(RESTARTING, vm->serial().output().find(RESTARTING) + 1),
            std::string::npos)
            << "restarted again: " << vm->dump();
    }
}

}  // namespace
