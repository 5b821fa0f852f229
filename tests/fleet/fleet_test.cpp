// The fleet: Debian's ansible-playbook runs the example playbook of ansible/ with the
// chroot connection against three bare roots (Debian 11, Debian 12 and a second
// Debian 12 whose requirement check fails), all prepared at once by one sandbox with
// each root's own private paths, so that nothing of the machine changes. The first
// run installs the tools on two hosts, restarts the one whose play allows it through
// Ansible's own reboot handling, and fails the third with the installer's message and
// the end of its log; a second run changes nothing anywhere; a third removes the
// tools from one host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/expected_steps.hpp"
#include "support/guest_roots.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal.hpp"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const std::string VERSION = QVX_RELEASE_VERSION;
const std::string KERNEL_MESSAGE =
    "Current Linux kernel version is not supported. Please go to "
    "/var/log/quorvex-tools-install.log for more information.";

std::string release_tarball(const std::string& arch) {
    const char* dir = std::getenv("QVX_RELEASE_DIR");
    return std::string(dir && *dir ? dir : QVX_RELEASE_DIR) + "/quorvex-tools-" + VERSION + "-" +
           arch + ".tar.gz";
}

// One host's line of the play recap.
struct Recap {
    int ok = -1;
    int changed = -1;
    int failed = -1;
    int unreachable = -1;
};

std::map<std::string, Recap> play_recap(const std::string& output) {
    std::map<std::string, Recap> hosts;
    std::size_t at = output.rfind("PLAY RECAP");
    if (at == std::string::npos) return hosts;
    static const std::regex line(
        R"(([A-Za-z0-9_-]+)\s+:\s+ok=(\d+)\s+changed=(\d+)\s+unreachable=(\d+)\s+failed=(\d+))");
    std::string recap = output.substr(at);
    for (std::sregex_iterator it(recap.begin(), recap.end(), line), end; it != end; ++it) {
        const std::smatch& m = *it;
        hosts[m[1]] = Recap{std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[5]), std::stoi(m[4])};
    }
    return hosts;
}

// The release tarball with the package-manager script and the X server probe replaced
// by stand-ins (nothing missing, no X server): their real runs would reach a
// distribution mirror for the machine's kernel headers and this machine's processes,
// and have tests of their own. The installer and the install script are the release's.
std::string tarball_with_stand_ins(const std::string& work, std::string& error) {
    const std::string tarball = release_tarball(QVX_HOST_ARCH);
    if (!rig::path_exists(tarball)) {
        error = tarball + " is missing: ./scripts/release writes it";
        return "";
    }
    const std::string unpacked = work + "/unpacked";
    fs::create_directories(unpacked);
    rig::CommandResult r = rig::run_command({"/usr/bin/tar", "-xzf", tarball, "-C", unpacked});
    if (r.status != 0) {
        error = "cannot unpack " + tarball + ": " + r.out;
        return "";
    }
    const std::string top = "quorvex-tools-" + VERSION;
    if (!rig::path_exists(unpacked + "/" + top + "/installer/quorvex-installer")) {
        error = tarball + " has no " + top + "/installer/quorvex-installer";
        return "";
    }
    rig::write_file(unpacked + "/" + top + "/installer/pm.sh", "#!/bin/sh\nexit 0\n", 0755);
    rig::write_file(unpacked + "/" + top + "/installer/detect-xserver.sh", "#!/bin/sh\nexit 1\n",
                    0755);
    const std::string dist = work + "/dist";
    fs::create_directories(dist);
    r = rig::run_command({"/usr/bin/tar", "-czf",
                          dist + "/quorvex-tools-" + VERSION + "-" + QVX_HOST_ARCH + ".tar.gz",
                          "--owner=0", "--group=0", "-C", unpacked, top});
    if (r.status != 0) {
        error = "cannot pack the tarball: " + r.out;
        return "";
    }
    return dist;
}

// Runs inside the sandbox: makes the third root's requirement check fail (its uname
// reports a kernel older than the tools support), runs the playbook twice, then once
// more to remove the tools from deb11.
const char* const FLEET_RUN = R"(#!/bin/sh
set -u
state=$1 inventory=$2 playbook=$3 dist=$4
bad=$state/roots/deb12-bad/root/merged
mv "$bad/usr/bin/uname" "$bad/usr/bin/uname.real" || exit 1
printf '#!/bin/sh\n[ "${1-}" = -r ] && { echo 3.2.0-old; exit 0; }\nexec /usr/bin/uname.real "$@"\n' \
  >"$bad/usr/bin/uname" && chmod 755 "$bad/usr/bin/uname" || exit 1
for n in 1 2; do
  ansible-playbook -i "$inventory" "$playbook" -e "quorvex_tools_dist_dir=$dist" \
    >"$state/run$n.out" 2>&1
  echo "run $n: $?"
done
ansible-playbook -i "$inventory" "$playbook" -e "quorvex_tools_dist_dir=$dist" \
  -e quorvex_tools_state=absent --limit deb11 >"$state/run3.out" 2>&1
echo "run 3: $?"
)";

TEST(Fleet, InstallsEveryHostButTheFailingOneAndASecondRunChangesNothing) {
    // The roots are built and entered as root, and the chroot connection needs root.
    if (::geteuid() != 0) GTEST_SKIP() << rig::kRootsNeedRoot;
    std::string error;
    const std::string debian11 = rig::cached_root("fleet11", error);
    ASSERT_FALSE(debian11.empty()) << error;
    const std::string debian12 = rig::cached_root("fleet12", error);
    ASSERT_FALSE(debian12.empty()) << error;
    rig::TempDir work("qvx-fleet");
    const std::string dist = tarball_with_stand_ins(work.path(), error);
    ASSERT_FALSE(dist.empty()) << error;

    const std::string state = work.path() + "/state";
    const std::string root_of = state + "/roots/";
    // deb12 may be restarted; its boot is told by the shutdown stand-in's record.
    const std::string inventory =
        "[guests]\n"
        "deb11 ansible_host=" +
        root_of +
        "deb11/root/merged\n"
        "deb12 ansible_host=" +
        root_of +
        "deb12/root/merged quorvex_tools_reboot=true "
        "quorvex_tools_reboot_boot_time_command=\"cat " +
        root_of +
        "deb12/shutdown.calls 2>/dev/null | wc -l\"\n"
        "deb12-bad ansible_host=" +
        root_of +
        "deb12-bad/root/merged\n"
        "\n[guests:vars]\n"
        "ansible_connection=community.general.chroot\n"
        "ansible_become=false\n"
        "ansible_python_interpreter=/usr/bin/python3\n";
    ASSERT_TRUE(rig::write_file(work.path() + "/inventory.ini", inventory));
    ASSERT_TRUE(rig::write_file(work.path() + "/run.sh", FLEET_RUN, 0755));
    fs::create_directories(work.path() + "/home");

    const std::string ansible = QVX_ANSIBLE_DIR;
    rig::CommandResult r = rig::run_command({"/usr/bin/env",
                                             "HOME=" + work.path() + "/home",
                                             "ANSIBLE_LOCAL_TEMP=" + work.path() + "/home/tmp",
                                             "ANSIBLE_ROLES_PATH=" + ansible + "/roles",
                                             "ANSIBLE_NOCOLOR=1",
                                             "ANSIBLE_RETRY_FILES_ENABLED=0",
                                             rig::sandbox_tool(),
                                             "--state",
                                             state,
                                             "--extra-root",
                                             "deb11:" + debian11,
                                             "--extra-root",
                                             "deb12:" + debian12,
                                             "--extra-root",
                                             "deb12-bad:" + debian12,
                                             "--",
                                             work.path() + "/run.sh",
                                             state,
                                             work.path() + "/inventory.ini",
                                             ansible + "/install-quorvex-tools.yml",
                                             dist});
    const std::string first = rig::read_file(state + "/run1.out");
    const std::string second = rig::read_file(state + "/run2.out");
    const std::string third = rig::read_file(state + "/run3.out");
    const std::string all = r.out + "\n--- first run\n" + first + "\n--- second run\n" + second +
                            "\n--- third run\n" + third;
    ASSERT_EQ(r.status, 0) << all;
    // ansible-playbook ends with 2 when a host failed.
    EXPECT_EQ(r.out, "run 1: 2\nrun 2: 2\nrun 3: 0\n") << all;

    std::map<std::string, Recap> one = play_recap(first);
    ASSERT_EQ(one.size(), 3u) << first;
    for (const char* host : {"deb11", "deb12"}) {
        EXPECT_EQ(one[host].failed, 0) << host << "\n" << first;
        EXPECT_GT(one[host].changed, 0) << host << "\n" << first;
    }
    EXPECT_EQ(one["deb12-bad"].failed, 1) << first;
    // The failing host is reported with the installer's message and its log's end.
    std::size_t fatal = first.find("fatal: [deb12-bad]: FAILED!");
    ASSERT_NE(fatal, std::string::npos) << first;
    const std::string report = first.substr(fatal, first.find('\n', fatal) - fatal);
    EXPECT_NE(report.find("failed with status 1"), std::string::npos) << report;
    EXPECT_NE(report.find(KERNEL_MESSAGE), std::string::npos) << report;
    EXPECT_NE(report.find("execCmd: ./install --check [101]"), std::string::npos) << report;
    EXPECT_EQ(first.find("fatal: [deb11]"), std::string::npos) << first;
    EXPECT_EQ(first.find("fatal: [deb12]"), std::string::npos) << first;

    std::map<std::string, Recap> two = play_recap(second);
    ASSERT_EQ(two.size(), 3u) << second;
    for (const auto& [host, recap] : two) {
        EXPECT_EQ(recap.changed, 0) << host << "\n" << second;
        EXPECT_EQ(recap.unreachable, 0) << host << "\n" << second;
        EXPECT_EQ(recap.failed, host == "deb12-bad" ? 1 : 0) << host << "\n" << second;
    }

    // The removal changed deb11 alone.
    std::map<std::string, Recap> three = play_recap(third);
    ASSERT_EQ(three.size(), 1u) << third;
    EXPECT_GT(three["deb11"].changed, 0) << third;
    EXPECT_EQ(three["deb11"].failed, 0) << third;

    // What each root recorded: the tools and their version where they were installed
    // (and on deb11 removed again), the restart only where the play allowed it, and
    // nothing on the failing root.
    EXPECT_EQ(rig::read_file(root_of + "deb12/usr-lib/upper/quorvex-tools/VERSION"),
              VERSION + "\n");
    EXPECT_TRUE(rig::path_exists(root_of + "deb12/usr-lib/upper/quorvex-tools/install"));
    EXPECT_FALSE(rig::path_exists(root_of + "deb11/usr-lib/upper/quorvex-tools/install"));
    EXPECT_NE(rig::read_file(root_of + "deb11/log/quorvex-tools-install.log")
                  .find(rig::records::done(rig::records::CMD_REMOVE, 0)),
              std::string::npos);
    for (const char* host : {"deb11", "deb12"}) {
        const std::string s = root_of + host;
        const std::string log = rig::read_file(s + "/log/quorvex-tools-install.log");
        EXPECT_NE(log.find("execCmd: ./install --install [0]"), std::string::npos) << log;
        EXPECT_NE(log.find("This version of Quorvex Tools is already installed: nothing to do."),
                  std::string::npos)
            << log;
        EXPECT_EQ(rig::read_file(s + "/printk"), "7 4 1 7\n") << host;
    }
    EXPECT_EQ(rig::read_file(root_of + "deb11/shutdown.calls"), "");
    const std::string reboots = rig::read_file(root_of + "deb12/shutdown.calls");
    EXPECT_EQ(reboots.rfind("-r 0 ", 0), 0u) << reboots;
    EXPECT_EQ(std::count(reboots.begin(), reboots.end(), '\n'), 1) << reboots;

    const std::string bad = root_of + "deb12-bad";
    EXPECT_FALSE(rig::path_exists(bad + "/usr-lib/upper/quorvex-tools/install"));
    EXPECT_EQ(rig::read_file(bad + "/shutdown.calls"), "");
    const std::string bad_log = rig::read_file(bad + "/log/quorvex-tools-install.log");
    EXPECT_NE(bad_log.find("Error: " + KERNEL_MESSAGE), std::string::npos) << bad_log;
}

}  // namespace
