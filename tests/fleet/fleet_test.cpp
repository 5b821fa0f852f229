// The fleet over real ssh: Debian's ansible-playbook runs the example playbooks of
// ansible/ against several throw-away guests at once (the fleet rig: each guest's
// own sshd, network and sandboxed paths), logging in as an ordinary user with a key
// and becoming root through sudo. The rows: a first run installs, a second changes
// nothing, check mode predicts both and changes nothing, removal; a guest failing
// its requirement check named with the installer's message while the others are
// installed; a busy guest; a noexec working folder; variables of the wrong type; the
// tarball from a URL with a right and a wrong checksum; the rolling playbook stopping
// at its max_fail_percentage; the proxy reaching the package manager; and the fleet
// summary's lines throughout.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fleet_rig.hpp"
#include "support/expected_steps.hpp"
#include "support/guest_roots.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

using fleet::Guest;
using fleet::VERSION;

const std::string KERNEL_MESSAGE =
    "Current Linux kernel version is not supported. Please go to "
    "/var/log/quorvex-tools-install.log for more information.";

// Sourced by every fleet run first: makes a guest's requirement check fail (its uname
// reports a kernel older than the tools support), and lists what a guest's files
// look like, so that a check run can be shown to change nothing (Ansible's own
// temporary folders and sudo's time stamps aside).
const std::string HELPERS = R"SH(
old_kernel() {
  local R=$1
  mv "$R/usr/bin/uname" "$R/usr/bin/uname.real" &&
    printf '#!/bin/sh\n[ "${1-}" = -r ] && { echo 3.2.0-old; exit 0; }\nexec /usr/bin/uname.real "$@"\n' \
      >"$R/usr/bin/uname" && chmod 755 "$R/usr/bin/uname"
}
snapshot() {
  local g
  for g in "$@"; do
    (cd "$state/roots/$g" && find root/upper usr-lib/upper log \
      \( -name .ansible -o -path '*/run/sudo' -o -path root/upper/tmp \) -prune -o -printf "$g %p %s %T@\n")
  done | sort
}
unchanged_by() { # unchanged_by NAME GUEST...: a play NAME that must change no file
  local name=$1
  shift
  snapshot "$@" >"$state/$name.before"
  play "$name" "${args[@]}"
  snapshot "$@" >"$state/$name.after"
  diff "$state/$name.before" "$state/$name.after" >"$state/$name.changes" || echo "$name changed files"
}
)SH";

std::string fleet_skip_reason() {
    if (::geteuid() != 0) return rig::kRootsNeedRoot;
    return "";
}

// An overlay's record of a removed file: a character device 0:0 in the upper layer.
bool fs_is_whiteout(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(0, 0);
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The counts of changed tasks of a check run and of the real run after it agree on
// every guest: a check run predicts a change exactly where the real run makes one.
void expect_prediction(const fleet::Run& run, const std::string& check, const std::string& real,
                       const std::vector<std::string>& guests) {
    auto predicted = fleet::play_recap(run.play(check));
    auto made = fleet::play_recap(run.play(real));
    for (const std::string& g : guests) {
        EXPECT_EQ(predicted[g].changed > 0, made[g].changed > 0)
            << g << ": " << check << " against " << real << "\n"
            << run.all();
    }
}

TEST(Fleet, FirstRunInstallsSecondChangesNothingCheckModePredictsBothAndRemovalCleansUp) {
    if (std::string why = fleet_skip_reason(); !why.empty()) GTEST_SKIP() << why;
    rig::TempDir work("qvx-fleet");
    std::string error;
    const std::string dist = fleet::release_with_stand_ins(work.path(), "dist", error);
    ASSERT_FALSE(dist.empty()) << error;
    const std::string state = work.path() + "/state";
    // deb12 may be restarted; its boot is told by the shutdown stand-in's record.
    const std::vector<Guest> guests = {
        {"deb11", "fleet11-ssh", ""},
        {"deb12", "fleet12-ssh",
         "quorvex_tools_reboot=true quorvex_tools_reboot_boot_time_command=\"cat " + state +
             "/roots/deb12/shutdown.calls 2>/dev/null | wc -l\""},
        {"deb12-bad", "fleet12-ssh", ""},
        {"deb12-old", "fleet12-ssh", ""},
    };
    const std::string commands = HELPERS + R"SH(
old_kernel "$root_deb12_bad" || echo "cannot plant the old kernel"
# An earlier run's lines, which a failure report must not show as this run's.
echo "an earlier run: Quorvex Tools installed." >"$state/roots/deb12-bad/log/quorvex-tools-install.log"
# An older version installed on deb12-old (its install script a stand-in).
tools=$root_deb12_old/usr/lib/quorvex-tools
mkdir -p "$tools" && printf '#!/bin/sh\nexit 0\n' >"$tools/install" && chmod 755 "$tools/install" &&
  echo 0.9.0 >"$tools/VERSION" || echo "cannot plant the older version"
# An older version's tarball and tree left in deb11's working folder.
old=$root_deb11/var/cache/quorvex-tools
mkdir -p "$old/quorvex-tools-0.9.0/installer" && : >"$old/quorvex-tools-0.9.0-x86_64.tar.gz" ||
  echo "cannot plant the old version"
ansible -i "$inv" guests -b -m ansible.builtin.ping >"$state/ping.out" 2>&1 || echo "ping failed"
all=(deb11 deb12 deb12-bad deb12-old)
args=("$ansible/install-quorvex-tools.yml" -e "quorvex_tools_release_src=$dist" --check --diff)
unchanged_by check1 "${all[@]}"
play run1 "$ansible/install-quorvex-tools.yml" -e "quorvex_tools_release_src=$dist"
ls "$root_deb11/var/cache/quorvex-tools" >"$state/deb11-folder"
unchanged_by check2 "${all[@]}"
play run2 "$ansible/install-quorvex-tools.yml" -e "quorvex_tools_release_src=$dist"
args=("$ansible/install-quorvex-tools.yml" -e "quorvex_tools_release_src=$dist" -e quorvex_tools_state=absent
      --limit deb11 --check --diff)
unchanged_by check3 deb11
play run3 "$ansible/install-quorvex-tools.yml" -e "quorvex_tools_release_src=$dist" \
  -e quorvex_tools_state=absent --limit deb11
)SH";
    fleet::Run run = fleet::run_fleet(work, guests, commands, dist, error);
    ASSERT_TRUE(error.empty()) << error << "\n" << run.all();
    ASSERT_EQ(run.result.status, 0) << run.all();
    // ansible-playbook ends with 2 when a host failed; a check run cannot know that the
    // requirement check will fail.
    EXPECT_EQ(run.result.out, "check1: 0\nrun1: 2\ncheck2: 0\nrun2: 2\ncheck3: 0\nrun3: 0\n")
        << run.all();

    // Check mode on fresh guests: the installation predicted everywhere, with the
    // version before and after, and nothing changed (no files: the diffs are empty).
    const std::string check1 = run.play("check1");
    for (const char* name : {"check1", "check2", "check3"})
        EXPECT_EQ(rig::read_file(state + "/" + name + ".changes"), "") << name << "\n" << run.all();
    EXPECT_TRUE(contains(check1, "-(no Quorvex Tools)\n+Quorvex Tools " + VERSION + "\n"))
        << check1;
    auto s = fleet::summary(check1);
    EXPECT_EQ(s["deb11"], "would be installed " + VERSION) << check1;
    EXPECT_EQ(s["deb12"], "would be installed " + VERSION) << check1;
    EXPECT_EQ(s["deb12-bad"], "would be installed " + VERSION) << check1;
    EXPECT_EQ(s["deb12-old"], "would be upgraded 0.9.0 -> " + VERSION) << check1;
    EXPECT_TRUE(contains(check1, "-Quorvex Tools 0.9.0\n+Quorvex Tools " + VERSION + "\n"))
        << check1;
    expect_prediction(run, "check1", "run1", {"deb11", "deb12", "deb12-old"});

    // The first run: two guests installed (deb12 restarted by Ansible), the third failed
    // with the installer's message and this run's log lines only.
    const std::string first = run.play("run1");
    auto one = fleet::play_recap(first);
    ASSERT_EQ(one.size(), 4u) << first;
    EXPECT_EQ(one["deb11"].failed, 0) << first;
    EXPECT_EQ(one["deb12"].failed, 0) << first;
    EXPECT_EQ(one["deb12-bad"].failed, 1) << first;
    const std::string report = fleet::fatal_line(first, "deb12-bad");
    EXPECT_TRUE(contains(report, "failed with status 1: " + KERNEL_MESSAGE)) << report;
    EXPECT_TRUE(contains(report, "execCmd: ./install --check [101]")) << report;
    EXPECT_FALSE(contains(report, "an earlier run")) << report;
    EXPECT_EQ(fleet::fatal_line(first, "deb11"), "") << first;
    EXPECT_EQ(fleet::fatal_line(first, "deb12"), "") << first;
    s = fleet::summary(first);
    EXPECT_EQ(s["deb11"], "installed " + VERSION + ", needs a restart") << first;
    EXPECT_EQ(s["deb12"], "installed " + VERSION + ", restarted") << first;
    EXPECT_EQ(s["deb12-bad"], "failed: status 1: " + KERNEL_MESSAGE) << first;
    EXPECT_EQ(s["deb12-old"].rfind("upgraded 0.9.0 -> " + VERSION, 0), 0u) << first;
    EXPECT_EQ(rig::read_file(run.guest("deb12-old") + "/usr-lib/upper/quorvex-tools/VERSION"),
              VERSION + "\n");
    // The older version went from the working folder; this one stays.
    const std::string top = "quorvex-tools-" + VERSION;
    EXPECT_EQ(rig::read_file(state + "/deb11-folder"),
              top + "\n" + top + "-" + QVX_HOST_ARCH + ".tar.gz\n");

    // Check mode on installed guests predicts no change, and the second run makes none.
    expect_prediction(run, "check2", "run2", {"deb11", "deb12", "deb12-old"});
    EXPECT_EQ(fleet::summary(run.play("check2"))["deb11"],
              "unchanged " + VERSION + ", needs a restart");
    const std::string second = run.play("run2");
    for (const auto& [host, recap] : fleet::play_recap(second)) {
        EXPECT_EQ(recap.changed, 0) << host << "\n" << second;
        EXPECT_EQ(recap.failed, host == "deb12-bad" ? 1 : 0) << host << "\n" << second;
    }
    s = fleet::summary(second);
    EXPECT_EQ(s["deb11"], "unchanged " + VERSION + ", needs a restart") << second;
    EXPECT_EQ(s["deb12"], "unchanged " + VERSION) << second;

    // The removal: predicted, then made on deb11 alone, the working folder gone with it.
    expect_prediction(run, "check3", "run3", {"deb11"});
    EXPECT_TRUE(
        contains(run.play("check3"), "-Quorvex Tools " + VERSION + "\n+(no Quorvex Tools)\n"))
        << run.play("check3");
    const std::string third = run.play("run3");
    auto three = fleet::play_recap(third);
    ASSERT_EQ(three.size(), 1u) << third;
    EXPECT_GT(three["deb11"].changed, 0) << third;
    EXPECT_TRUE(contains(fleet::summary(third)["deb11"], "removed " + VERSION)) << third;

    // What each guest recorded.
    const std::string deb11 = run.guest("deb11"), deb12 = run.guest("deb12"),
                      bad = run.guest("deb12-bad");
    EXPECT_EQ(rig::read_file(deb12 + "/usr-lib/upper/quorvex-tools/VERSION"), VERSION + "\n");
    EXPECT_FALSE(rig::path_exists(deb11 + "/usr-lib/upper/quorvex-tools/install"));
    EXPECT_TRUE(contains(rig::read_file(deb11 + "/log/quorvex-tools-install.log"),
                         rig::records::done(rig::records::CMD_REMOVE, 0)));
    EXPECT_TRUE(rig::path_exists(deb12 + "/root/upper/var/cache/quorvex-tools/quorvex-tools-" +
                                 VERSION + "/installer/quorvex-installer"));
    // The removal leaves no working folder (an overlay's whiteout is a character device).
    const std::string gone = deb11 + "/root/upper/var/cache/quorvex-tools";
    EXPECT_TRUE(!rig::path_exists(gone) || fs_is_whiteout(gone)) << gone;
    for (const std::string& g : {deb11, deb12}) {
        const std::string log = rig::read_file(g + "/log/quorvex-tools-install.log");
        EXPECT_TRUE(contains(log, "execCmd: ./install --install [0]")) << log;
        EXPECT_EQ(rig::read_file(g + "/printk"), "7 4 1 7\n") << g;
    }
    EXPECT_EQ(rig::read_file(deb11 + "/shutdown.calls"), "");
    const std::string reboots = rig::read_file(deb12 + "/shutdown.calls");
    EXPECT_EQ(reboots.rfind("-r now ", 0), 0u) << reboots;
    EXPECT_EQ(std::count(reboots.begin(), reboots.end(), '\n'), 1) << reboots;
    EXPECT_FALSE(rig::path_exists(bad + "/usr-lib/upper/quorvex-tools/install"));
    EXPECT_EQ(rig::read_file(bad + "/shutdown.calls"), "");
}

TEST(Fleet, FailingGuestsAreNamedWhileTheOthersAreInstalled) {
    if (std::string why = fleet_skip_reason(); !why.empty()) GTEST_SKIP() << why;
    rig::TempDir work("qvx-fleet");
    std::string error;
    const std::string dist = fleet::release_with_stand_ins(work.path(), "dist", error);
    ASSERT_FALSE(dist.empty()) << error;
    const std::string url = "http://10.77.0.1:8000";
    const std::vector<Guest> guests = {
        {"plain", "fleet12-ssh", "quorvex_tools_release_src=" + dist},
        {"busy", "fleet11-ssh",
         "quorvex_tools_release_src=" + dist +
             " quorvex_tools_busy_retries=5 quorvex_tools_busy_delay=1"},
        {"noexec", "fleet12-ssh", "quorvex_tools_release_src=" + dist},
        {"url-ok", "fleet12-ssh", "quorvex_tools_release_src=" + url + "/good"},
        {"url-bad", "fleet11-ssh", "quorvex_tools_release_src=" + url + "/bad"},
        {"local-bad", "fleet12-ssh",
         "quorvex_tools_release_src=" + dist + " quorvex_tools_sha256=" + std::string(64, 'f')},
    };
    const std::string commands = HELPERS + R"SH(
all=(plain busy noexec url-ok url-bad local-bad)
# The release on a web server in the controller's namespace: once as released, once
# with a SHA256SUMS that does not match.
mkdir -p "$state/www/good" "$state/www/bad" && cp "$dist"/* "$state/www/good/" &&
  cp "$dist"/*.tar.gz "$state/www/bad/" &&
  sed 's/^[0-9a-f]\{8\}/00000000/' "$dist/SHA256SUMS" >"$state/www/bad/SHA256SUMS" || echo "no web folder"
(cd "$state/www" && exec /usr/bin/python3 -m http.server --bind 10.77.0.1 8000) >"$state/http.log" 2>&1 &
server=$!
# A working folder on a file system mounted noexec, as on hardened images.
mkdir -p "$root_noexec/var/cache/quorvex-tools" &&
  mount -t tmpfs -o noexec,mode=700 tmpfs "$root_noexec/var/cache/quorvex-tools" || echo "no noexec mount"
args=("$ansible/install-quorvex-tools.yml")
# Variables of the wrong type stop every guest before anything is done.
play types1 "${args[@]}" -e quorvex_tools_busy_retries=five
play types2 "${args[@]}" -e quorvex_tools_reboot=ture
# Check mode on the fresh guests that download: an installation predicted, nothing done.
play urlcheck "${args[@]}" --check --limit url-ok
snapshot plain busy url-ok url-bad >"$state/types.after"
# Another installer holds the busy guest's lock until the role has been told so once.
mkdir -p -m 700 "$state/roots/busy/run/quorvex-tools"
flock "$state/roots/busy/run/quorvex-tools/install.lock" \
  sh -c 'while [ ! -e "$1" ]; do sleep 0.2; done' sh "$state/released" &
(for _ in $(seq 600); do
   grep -q 'RETRYING: \[busy\]' "$state/run1.out" 2>/dev/null && break
   sleep 0.2
 done
 : >"$state/released") &
play run1 "${args[@]}"
kill "$server"
)SH";
    fleet::Run run = fleet::run_fleet(work, guests, commands, dist, error);
    ASSERT_TRUE(error.empty()) << error << "\n" << run.all();
    ASSERT_EQ(run.result.status, 0) << run.all();
    EXPECT_EQ(run.result.out, "types1: 2\ntypes2: 2\nurlcheck: 0\nrun1: 2\n") << run.all();
    EXPECT_EQ(fleet::summary(run.play("urlcheck"))["url-ok"], "would be installed " + VERSION)
        << run.play("urlcheck");

    // The role's argument check names the variable and its type; nothing ran on any guest.
    for (const auto& [name, variable] : std::vector<std::pair<std::string, std::string>>{
             {"types1", "quorvex_tools_busy_retries"}, {"types2", "quorvex_tools_reboot"}}) {
        const std::string out = run.play(name);
        auto recap = fleet::play_recap(out);
        ASSERT_EQ(recap.size(), 6u) << out;
        for (const auto& [host, r] : recap) {
            EXPECT_EQ(r.failed, 1) << host << "\n" << out;
            EXPECT_EQ(r.changed, 0) << host << "\n" << out;
        }
        const std::string fatal = fleet::fatal_line(out, "plain");
        EXPECT_TRUE(contains(fatal, "Validation of arguments failed")) << fatal;
        EXPECT_TRUE(contains(fatal, variable)) << fatal;
    }
    const std::string before = rig::read_file(work.path() + "/state/types.after");
    EXPECT_FALSE(contains(before, "quorvex-tools")) << before;

    const std::string out = run.play("run1");
    auto recap = fleet::play_recap(out);
    auto s = fleet::summary(out);
    for (const char* host : {"plain", "busy", "url-ok"}) {
        EXPECT_EQ(recap[host].failed, 0) << host << "\n" << out;
        EXPECT_EQ(rig::read_file(run.guest(host) + "/usr-lib/upper/quorvex-tools/VERSION"),
                  VERSION + "\n")
            << host;
    }
    EXPECT_EQ(s["plain"], "installed " + VERSION + ", needs a restart") << out;
    EXPECT_EQ(s["url-ok"], "installed " + VERSION + ", needs a restart") << out;
    // The busy guest: tried again until the other installer was done.
    EXPECT_TRUE(contains(out, "FAILED - RETRYING: [busy]")) << out;
    EXPECT_EQ(s["busy"].rfind("installed " + VERSION + ", after ", 0), 0u) << out;
    const std::string busy_log =
        rig::read_file(run.guest("busy") + "/log/quorvex-tools-install.log");
    EXPECT_TRUE(contains(busy_log, "execCmd: ./install --install [0]")) << busy_log;

    // The noexec folder is refused before the installer is tried, saying why.
    EXPECT_TRUE(contains(fleet::fatal_line(out, "noexec"),
                         "/var/cache/quorvex-tools is on a file system mounted noexec"))
        << out;
    EXPECT_TRUE(contains(s["noexec"], "failed at Refuse a working folder that cannot run programs"))
        << out;
    EXPECT_FALSE(rig::path_exists(run.guest("noexec") + "/log/quorvex-tools-install.log"));

    // The download whose checksum does not match is refused by get_url and not unpacked.
    const std::string bad = fleet::fatal_line(out, "url-bad");
    EXPECT_TRUE(contains(bad, "did not match")) << bad;
    EXPECT_TRUE(contains(s["url-bad"], "failed at Download the release tarball")) << out;
    EXPECT_FALSE(rig::path_exists(run.guest("url-bad") + "/root/upper/var/cache/quorvex-tools/" +
                                  "quorvex-tools-" + VERSION + "-" + QVX_HOST_ARCH + ".tar.gz"));
    EXPECT_FALSE(rig::path_exists(run.guest("url-bad") + "/log/quorvex-tools-install.log"));
    // A tarball on the controller whose sha256 is not the one given is never copied.
    const std::string local_bad = fleet::fatal_line(out, "local-bad");
    EXPECT_TRUE(contains(local_bad, "has the sha256 ")) << local_bad;
    EXPECT_TRUE(contains(local_bad, ", not " + std::string(64, 'f'))) << local_bad;
    EXPECT_TRUE(
        contains(s["local-bad"], "failed at Refuse a tarball that is missing or whose sha256"))
        << out;
    EXPECT_FALSE(rig::path_exists(run.guest("local-bad") + "/root/upper/var/cache/quorvex-tools"));
    // Both downloads came from the web server, each guest fetching its own.
    const std::string served = rig::read_file(work.path() + "/state/http.log");
    EXPECT_TRUE(contains(served, "GET /good/quorvex-tools-" + VERSION)) << served;
    EXPECT_TRUE(contains(served, "GET /bad/SHA256SUMS")) << served;
}

// The rolling playbook: batches of one guest, a tenth of the guests and the rest; the
// second batch's only guest fails, more than its max_fail_percentage, so the third
// batch never starts. The canary is restarted by the playbook's throttled restart.
TEST(Fleet, RollingPlaybookStopsAtMaxFailPercentage) {
    if (std::string why = fleet_skip_reason(); !why.empty()) GTEST_SKIP() << why;
    rig::TempDir work("qvx-fleet");
    std::string error;
    const std::string dist = fleet::release_with_stand_ins(work.path(), "dist", error);
    ASSERT_FALSE(dist.empty()) << error;
    const std::string state = work.path() + "/state";
    std::vector<Guest> guests;
    for (const char* name : {"r1", "r2", "r3", "r4", "r5"}) {
        guests.push_back({name, "fleet12-ssh",
                          "quorvex_tools_release_src=" + dist +
                              " quorvex_tools_reboot_boot_time_command=\"cat " + state + "/roots/" +
                              name + "/shutdown.calls 2>/dev/null | wc -l\""});
    }
    const std::string commands = HELPERS + R"SH(
old_kernel "$root_r2" || echo "cannot plant the old kernel"
play rolling "$ansible/rolling-install-quorvex-tools.yml"
)SH";
    fleet::Run run = fleet::run_fleet(work, guests, commands, dist, error);
    ASSERT_TRUE(error.empty()) << error << "\n" << run.all();
    ASSERT_EQ(run.result.status, 0) << run.all();
    EXPECT_EQ(run.result.out, "rolling: 2\n") << run.all();
    const std::string out = run.play("rolling");
    auto recap = fleet::play_recap(out);
    EXPECT_EQ(recap.size(), 2u) << out;
    EXPECT_EQ(recap["r1"].failed, 0) << out;
    EXPECT_EQ(recap["r2"].failed, 1) << out;
    auto s = fleet::summary(out);
    EXPECT_EQ(s["r1"], "installed " + VERSION + ", restarted") << out;
    EXPECT_EQ(s["r2"], "failed: status 1: " + KERNEL_MESSAGE) << out;
    EXPECT_EQ(s.size(), 2u) << out;
    EXPECT_EQ(rig::read_file(run.guest("r1") + "/usr-lib/upper/quorvex-tools/VERSION"),
              VERSION + "\n");
    const std::string reboots = rig::read_file(run.guest("r1") + "/shutdown.calls");
    EXPECT_EQ(std::count(reboots.begin(), reboots.end(), '\n'), 1) << reboots;
    // The batch after the failing one was never started.
    for (const char* name : {"r3", "r4", "r5"}) {
        EXPECT_FALSE(rig::path_exists(run.guest(name) + "/log/quorvex-tools-install.log")) << name;
        EXPECT_FALSE(rig::path_exists(run.guest(name) + "/root/upper/var/cache/quorvex-tools"))
            << name;
    }
}

// The proxy of the installer's package step: the real package-manager script runs
// apt, which finds no package lists and refreshes them through the proxy that the
// role's variable names on one guest and the play's environment on the other. The
// proxy (in the controller's namespace) only records the requests and refuses them.
TEST(Fleet, ProxyFromTheRoleOrThePlayReachesThePackageManager) {
    if (std::string why = fleet_skip_reason(); !why.empty()) GTEST_SKIP() << why;
    rig::TempDir work("qvx-fleet");
    std::string error;
    const std::string dist = fleet::release_with_stand_ins(work.path(), "dist", error, true);
    ASSERT_FALSE(dist.empty()) << error;
    const std::string proxy = "http://10.77.0.1:3128";
    const std::vector<Guest> guests = {
        {"by-role", "fleet12-ssh",
         "quorvex_tools_release_src=" + dist + " quorvex_tools_environment='{\"http_proxy\": \"" +
             proxy + "\"}'"},
        {"by-play", "fleet12-ssh", "quorvex_tools_release_src=" + dist},
    };
    const std::string commands = R"SH(
/usr/bin/python3 -c '
import http.server, sys
class Proxy(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(sys.argv[1], "a") as log:
            log.write("%s %s\n" % (self.client_address[0], self.requestline))
        self.send_error(503, "the fleet test proxy refuses")
    do_HEAD = do_GET
http.server.ThreadingHTTPServer(("10.77.0.1", 3128), Proxy).serve_forever()
' "$state/proxy.log" 2>"$state/proxy.err" &
server=$!
cat >"$state/play-environment.yml" <<'YML'
- name: Install Quorvex Tools through the play's proxy
  hosts: guests
  become: true
  environment:
    http_proxy: http://10.77.0.1:3128
  roles:
    - role: quorvex_tools
YML
play by-role "$ansible/install-quorvex-tools.yml" --limit by-role
play by-play "$state/play-environment.yml" --limit by-play
kill "$server"
)SH";
    fleet::Run run = fleet::run_fleet(work, guests, commands, dist, error);
    ASSERT_TRUE(error.empty()) << error << "\n" << run.all();
    ASSERT_EQ(run.result.status, 0) << run.all();
    // Refused by the proxy, the package lists cannot be had: both runs fail.
    EXPECT_EQ(run.result.out, "by-role: 2\nby-play: 2\n") << run.all();
    const std::string requests = rig::read_file(work.path() + "/state/proxy.log");
    EXPECT_TRUE(contains(requests, "10.77.0.11 GET http://")) << requests << run.all();
    EXPECT_TRUE(contains(requests, "10.77.0.12 GET http://")) << requests << run.all();
    for (const char* guest : {"by-role", "by-play"}) {
        const std::string log = rig::read_file(run.guest(guest) + "/log/quorvex-tools-install.log");
        EXPECT_TRUE(contains(log, "pm.sh: running: apt-get update")) << guest << "\n" << log;
        EXPECT_TRUE(contains(log, "503")) << guest << "\n" << log;
        EXPECT_EQ(fleet::summary(run.play(guest))[guest].rfind("failed: status ", 0), 0u)
            << run.play(guest);
    }
}

// The tags of a change window: the tarball staged beforehand (nothing installed),
// the installation in the window (the restart left pending), the restart later.
TEST(Fleet, TagsStageInstallAndRestartApart) {
    if (std::string why = fleet_skip_reason(); !why.empty()) GTEST_SKIP() << why;
    rig::TempDir work("qvx-fleet");
    std::string error;
    const std::string dist = fleet::release_with_stand_ins(work.path(), "dist", error);
    ASSERT_FALSE(dist.empty()) << error;
    const std::string state = work.path() + "/state";
    const std::vector<Guest> guests = {
        {"g", "fleet12-ssh",
         "quorvex_tools_release_src=" + dist + " quorvex_tools_reboot_boot_time_command=\"cat " +
             state + "/roots/g/shutdown.calls 2>/dev/null | wc -l\""}};
    const std::string commands = R"SH(
pb=$ansible/install-quorvex-tools.yml
play stage "$pb" --tags quorvex_tools_stage -e quorvex_tools_reboot=true
ls "$root_g/var/cache/quorvex-tools" >"$state/staged"
play install "$pb" --tags quorvex_tools_install
play restart "$pb" --tags quorvex_tools_restart -e quorvex_tools_reboot=true
play again "$pb" --tags quorvex_tools_restart -e quorvex_tools_reboot=true
)SH";
    fleet::Run run = fleet::run_fleet(work, guests, commands, dist, error);
    ASSERT_TRUE(error.empty()) << error << "\n" << run.all();
    ASSERT_EQ(run.result.status, 0) << run.all();
    EXPECT_EQ(run.result.out, "stage: 0\ninstall: 0\nrestart: 0\nagain: 0\n") << run.all();
    const std::string top = "quorvex-tools-" + VERSION;
    EXPECT_EQ(rig::read_file(state + "/staged"),
              top + "\n" + top + "-" + QVX_HOST_ARCH + ".tar.gz\n");
    EXPECT_EQ(fleet::summary(run.play("stage"))["g"], "not run yet (to install " + VERSION + ")")
        << run.play("stage");
    EXPECT_EQ(fleet::summary(run.play("install"))["g"],
              "installed " + VERSION + ", needs a restart")
        << run.play("install");
    EXPECT_EQ(fleet::summary(run.play("restart"))["g"], "unchanged " + VERSION + ", restarted")
        << run.play("restart");
    // Once restarted, nothing is pending any more.
    EXPECT_EQ(fleet::summary(run.play("again"))["g"], "unchanged " + VERSION) << run.play("again");
    const std::string reboots = rig::read_file(run.guest("g") + "/shutdown.calls");
    EXPECT_EQ(std::count(reboots.begin(), reboots.end(), '\n'), 1) << reboots;
}

}  // namespace
