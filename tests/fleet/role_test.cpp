// The Ansible role's reading of the installer's exit status, one row per status:
// ansible-playbook runs the example playbook with the local connection inside the
// sandbox, on a tarball whose installer is a scripted stand-in that answers with the
// row's statuses (one per run) and records its arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "support/guest_roots.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal.hpp"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
const std::string VERSION = QVX_RELEASE_VERSION;

struct RoleCase {
    const char* name;
    Lines statuses;    // what the stand-in answers, run after run (the last repeats)
    Lines extra_vars;  // -e of the play
    int playbook_rc;   // ansible-playbook's own status
    int changed;       // the recap's count
    int failed;
    Lines calls;         // the stand-in's arguments, one line per run
    Lines output_has;    // texts the play's output shows
    Lines sandbox = {};  // the sandbox's options: what the host has before the run
    int installer_mode = 0755;
};

void PrintTo(const RoleCase& c, std::ostream* os) { *os << c.name; }

// Copy, unpack and the run itself count as changes on the first run.
const std::vector<RoleCase> CASES = {
    {"DoneIsChanged", {"0"}, {}, 0, 4, 0, {"--unattended"}, {}},
    {"RebootNeededIsChangedAndReported",
     {"3"},
     {},
     0,
     4,
     0,
     {"--unattended"},
     {"\"quorvex_tools_reboot_needed\": true"}},
    {"NothingToDoIsOk", {"4"}, {}, 0, 3, 0, {"--unattended"}, {}},
    {"BusyIsTriedAgain",
     {"5", "5", "0"},
     {},
     0,
     4,
     0,
     {"--unattended", "--unattended", "--unattended"},
     {}},
    {"BusyToTheEndFails",
     {"5"},
     {},
     2,
     3,
     1,
     {"--unattended", "--unattended", "--unattended"},
     {"is busy (status 5): busy after the stand-in's runs"}},
    {"FailureShowsTheMessageAndTheLog",
     {"1"},
     {},
     2,
     3,
     1,
     {"--unattended"},
     {"failed with status 1", "the stand-in failed: see the log", "stand-in log line 1"}},
    {"UsageErrorFails", {"2"}, {}, 2, 3, 1, {"--unattended"}, {"failed with status 2"}},
    {"OptionsReachTheInstaller",
     {"0"},
     {"quorvex_tools_accept_x_restart=true", "quorvex_tools_install_packages=false"},
     0,
     4,
     0,
     {"--unattended --accept-x-restart --no-packages"},
     {}},
    // The tools are there; the working folder goes after the removal.
    {"RemovalTakesNoPackageOption",
     {"0"},
     {"quorvex_tools_state=absent", "quorvex_tools_install_packages=false"},
     0,
     5,
     0,
     {"--unattended --remove"},
     {},
     {"--installed", "file"}},
    // An installer that cannot be started: the module's own message, not a status.
    {"AnInstallerThatCannotStartIsNamed",
     {"0"},
     {},
     2,
     3,
     1,
     {},
     {"The Quorvex Tools installer cannot start", "quorvex-installer: Permission denied"},
     {},
     0644},
};

const char* const STAND_IN = R"(#!/bin/sh
# Stand-in installer: records its arguments, writes two log lines, answers with the
# next status of its list (the last repeats).
rig=@RIG@
echo "$*" >>"$rig/calls"
n=$(cat "$rig/count" 2>/dev/null || echo 0)
echo $((n + 1)) >"$rig/count"
status=$(sed -n "$((n + 1))p" "$rig/statuses")
[ -n "$status" ] || status=$(tail -n 1 "$rig/statuses")
printf 'stand-in log line 1\nstand-in log line 2\n' >>/var/log/quorvex-tools-install.log
case $status in
  1) echo "the stand-in failed: see the log" >&2 ;;
  5) echo "busy after the stand-in's runs" >&2 ;;
esac
exit "$status"
)";

// Packs a stand-in release into `dist`: the installer is the script above, answering
// with `statuses` one run after the other, with the tarball's SHA256SUMS beside it.
void pack_stand_in(const std::string& w, const std::string& dist, const Lines& statuses,
                   int installer_mode = 0755) {
    const std::string top = "quorvex-tools-" + VERSION;
    std::string script = STAND_IN;
    script.replace(script.find("@RIG@"), 5, "'" + w + "/rig'");
    for (const std::string& dir : {w + "/rig", dist, w + "/home"}) fs::create_directories(dir);
    fs::create_directories(w + "/tree/" + top + "/installer");
    std::string text;
    for (const std::string& s : statuses) text += s + "\n";
    ASSERT_TRUE(rig::write_file(w + "/rig/statuses", text));
    ASSERT_TRUE(rig::write_file(w + "/tree/" + top + "/installer/quorvex-installer", script,
                                installer_mode));
    const std::string tarball = dist + "/" + top + "-" + QVX_HOST_ARCH + ".tar.gz";
    rig::CommandResult packed =
        // Owned by root, as the release packs it (a run as an ordinary user's root in
        // a namespace could not give the files the caller's own ids).
        rig::run_command({"/usr/bin/tar", "--owner=0", "--group=0", "--numeric-owner", "-czf",
                          tarball, "-C", w + "/tree", top});
    ASSERT_EQ(packed.status, 0) << packed.out;
    packed = rig::run_command(
        {"/bin/sh", "-c", "cd " + rig::sh_quote(dist) + " && sha256sum *.tar.gz >SHA256SUMS"});
    ASSERT_EQ(packed.status, 0) << packed.out;
    ASSERT_TRUE(
        rig::write_file(w + "/inventory.ini",
                        "[guests]\nlocalhost ansible_connection=local "
                        "ansible_become=false ansible_python_interpreter=/usr/bin/python3\n"));
}

// ansible-playbook on this machine's sandboxed view, with the local connection.
rig::CommandResult run_play(const std::string& w, const Lines& env, const Lines& sandbox,
                            const Lines& args, bool separate_err = false) {
    // The local connection's user is root inside the sandbox, whose home an ordinary
    // caller's namespace cannot write: every temporary folder is in the test's own.
    Lines argv = {"/usr/bin/env",
                  "HOME=" + w + "/home",
                  "ANSIBLE_LOCAL_TEMP=" + w + "/home/tmp",
                  "ANSIBLE_REMOTE_TEMP=" + w + "/home/remote-tmp",
                  "ANSIBLE_NOCOLOR=1",
                  "ANSIBLE_RETRY_FILES_ENABLED=0"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), {rig::sandbox_tool(), "--state", w + "/state"});
    argv.insert(argv.end(), sandbox.begin(), sandbox.end());
    argv.insert(argv.end(), {"--", "/usr/bin/ansible-playbook", "-i", w + "/inventory.ini", "-e",
                             "quorvex_tools_remote_dir=" + w + "/remote",
                             // /run is this machine's own: the sandbox does not replace it.
                             "-e", "quorvex_tools_restart_marker=" + w + "/restart-needed"});
    argv.insert(argv.end(), args.begin(), args.end());
    rig::CommandOptions options;
    options.separate_err = separate_err;
    return rig::run_command(argv, options);
}

Lines stand_in_calls(const std::string& w) {
    Lines calls;
    std::string recorded = rig::read_file(w + "/rig/calls");
    for (std::size_t at = 0, end; at < recorded.size(); at = end + 1) {
        end = recorded.find('\n', at);
        calls.push_back(recorded.substr(at, end - at));
    }
    return calls;
}

class Role : public ::testing::TestWithParam<RoleCase> {};

TEST_P(Role, ReadsTheInstallersStatus) {
    const RoleCase& c = GetParam();
    rig::TempDir work("qvx-role");
    const std::string w = work.path();
    pack_stand_in(w, w + "/dist", c.statuses, c.installer_mode);
    if (HasFatalFailure()) return;
    const std::string ansible = QVX_ANSIBLE_DIR;
    Lines args = {ansible + "/install-quorvex-tools.yml",
                  "-e",
                  "quorvex_tools_release_src=" + w + "/dist",
                  "-e",
                  "quorvex_tools_busy_retries=2",
                  "-e",
                  "quorvex_tools_busy_delay=0",
                  "-e",
                  "quorvex_tools_log_lines=5"};
    for (const std::string& e : c.extra_vars) args.insert(args.end(), {"-e", e});
    // Facts shown, so that the reboot fact can be read from the output.
    args.push_back("-v");
    // The role alone, without the example configuration: its module comes with it.
    rig::CommandResult r =
        run_play(w, {"ANSIBLE_ROLES_PATH=" + ansible + "/roles"}, c.sandbox, args);
    EXPECT_EQ(r.status, c.playbook_rc) << r.out;

    static const std::regex recap(
        R"(localhost\s+:\s+ok=\d+\s+changed=(\d+)\s+unreachable=0\s+failed=(\d+))");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, recap)) << r.out;
    EXPECT_EQ(std::stoi(m[1]), c.changed) << r.out;
    EXPECT_EQ(std::stoi(m[2]), c.failed) << r.out;
    EXPECT_EQ(stand_in_calls(w), c.calls) << r.out;
    for (const std::string& text : c.output_has)
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    // The machine's own log was never the one written: the sandbox's is.
    if (!c.calls.empty()) {
        EXPECT_NE(
            rig::read_file(w + "/state/log/quorvex-tools-install.log").find("stand-in log line"),
            std::string::npos);
    }
}

const char* const SITE = R"(- name: Install Quorvex Tools
  hosts: guests
  roles:
    - role: @ROLE@
)";

// The role as the collection that the release packs: two packs give the same bytes,
// ansible-galaxy installs it, and a playbook anywhere uses the role, its module and
// the summary callback by their collection names.
TEST(RoleFrom, TheReleasesCollection) {
    rig::TempDir work("qvx-role");
    const std::string w = work.path();
    pack_stand_in(w, w + "/dist", {"0"});
    if (HasFatalFailure()) return;
    // ansible-galaxy keeps a cache and temporary files under HOME: the test's own,
    // never the machine's.
    rig::CommandOptions home;
    home.env = {{"HOME", w + "/home"}};
    for (const char* out : {"/release", "/release-again"}) {
        rig::CommandResult r =
            rig::run_command({QVX_RELEASE_SCRIPT, "--collection-only", "--output", w + out}, home);
        ASSERT_EQ(r.status, 0) << r.out;
    }
    const std::string collection = "/quorvex-tools-ansible-" + VERSION + ".tar.gz";
    const std::string bytes = rig::read_file(w + "/release" + collection);
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(bytes == rig::read_file(w + "/release-again" + collection));
    EXPECT_NE(rig::read_file(w + "/release/SHA256SUMS").find(collection.substr(1)),
              std::string::npos);
    rig::CommandResult installed =
        rig::run_command({"/usr/bin/ansible-galaxy", "collection", "install", "-p",
                          w + "/collections", w + "/release" + collection},
                         home);
    ASSERT_EQ(installed.status, 0) << installed.out;

    std::string site = SITE;
    site.replace(site.find("@ROLE@"), 6, "quorvex.tools.quorvex_tools");
    fs::create_directories(w + "/elsewhere");
    ASSERT_TRUE(rig::write_file(w + "/elsewhere/site.yml", site));
    rig::CommandResult r =
        run_play(w,
                 {"ANSIBLE_COLLECTIONS_PATH=" + w + "/collections",
                  "ANSIBLE_CALLBACKS_ENABLED=quorvex.tools.quorvex_tools_summary"},
                 {}, {w + "/elsewhere/site.yml", "-e", "quorvex_tools_release_src=" + w + "/dist"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(stand_in_calls(w), Lines{"--unattended"}) << r.out;
    EXPECT_NE(r.out.find("localhost: installed " + VERSION), std::string::npos) << r.out;
}

// The default release folder is the dist folder of the checkout the role lives in,
// whatever folder the playbook is in. The run reports to CI as the role's README
// says: JSON on standard output, a JUnit file, the fleet summary on standard error.
TEST(RoleFrom, TheCheckoutsDistWhereverThePlaybookIs) {
    rig::TempDir work("qvx-role");
    const std::string w = work.path();
    pack_stand_in(w, w + "/checkout/dist", {"0"});
    if (HasFatalFailure()) return;
    fs::create_directories(w + "/checkout/ansible/roles");
    fs::copy(std::string(QVX_ANSIBLE_DIR) + "/roles/quorvex_tools",
             w + "/checkout/ansible/roles/quorvex_tools", fs::copy_options::recursive);
    std::string site = SITE;
    site.replace(site.find("@ROLE@"), 6, "quorvex_tools");
    fs::create_directories(w + "/elsewhere");
    ASSERT_TRUE(rig::write_file(w + "/elsewhere/site.yml", site));
    rig::CommandResult r =
        run_play(w,
                 {"ANSIBLE_ROLES_PATH=" + w + "/checkout/ansible/roles",
                  "ANSIBLE_CALLBACK_PLUGINS=" + std::string(QVX_ANSIBLE_DIR) + "/plugins/callback",
                  "ANSIBLE_STDOUT_CALLBACK=ansible.posix.json",
                  "ANSIBLE_CALLBACKS_ENABLED=ansible.builtin.junit,quorvex_tools_summary",
                  "JUNIT_OUTPUT_DIR=" + w + "/reports"},
                 {}, {w + "/elsewhere/site.yml"}, true);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(stand_in_calls(w), Lines{"--unattended"}) << r.out << r.err;
    ASSERT_GE(r.out.size(), 2u) << r.err;
    EXPECT_EQ(r.out.rfind("{", 0), 0u) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "}\n") << r.out;
    EXPECT_NE(r.out.find("\"quorvex_tools\": {"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("localhost: installed " + VERSION), std::string::npos) << r.err;
    std::error_code ec;
    int reports = 0;
    for (const auto& entry : fs::directory_iterator(w + "/reports", ec)) {
        ++reports;
        EXPECT_NE(rig::read_file(entry.path().string()).find("<testsuites"), std::string::npos);
    }
    EXPECT_EQ(reports, 1);
}

INSTANTIATE_TEST_SUITE_P(Statuses, Role, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
