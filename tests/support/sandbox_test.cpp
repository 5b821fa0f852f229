// tools/sandbox: a sandboxed run that writes the log and printk, creates the
// installed copy's folder and calls shutdown leaves the machine's own paths as they
// were and records everything in its state folder (as root and as an ordinary
// user); the installed-copy kinds, the driver entry, printk values and exit statuses
// are what the command sees; and it refuses to run, clearly, when it cannot make
// the paths private. With --root the same holds inside a cached distribution root,
// which a run never changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "support/fixture_package.hpp"
#include "support/guest_roots.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal.hpp"

namespace {

namespace fs = std::filesystem;
using rig::RunOptions;
using rig::SandboxOptions;
using rig::Terminal;

const char* const kLog = "/var/log/quorvex-tools-install.log";

using Result = rig::CommandResult;

// Runs argv with a clean environment (PATH as given) and collects its output.
Result run(const std::vector<std::string>& argv,
           const std::string& path = "/usr/sbin:/usr/bin:/sbin:/bin") {
    rig::CommandOptions options;
    options.path = path;
    return rig::run_command(argv, options);
}

std::string random_tag() {
    std::random_device rd;
    return std::to_string(::getpid()) + "-" + std::to_string(rd() % 1000000);
}

// What the machine's own paths look like; a sandboxed run must not change it.
struct MachineView {
    bool log_exists;
    std::string log;
    std::string printk;
    bool installed_copy_folder;
    std::string shutdown;  // link target or contents of /sbin/shutdown
    std::string commands;  // the same of every reboot command the machine has

    static MachineView now() {
        MachineView v;
        v.log_exists = rig::path_exists(kLog);
        v.log = rig::read_file(kLog);
        v.printk = rig::read_file("/proc/sys/kernel/printk");
        v.installed_copy_folder = rig::path_exists("/usr/lib/quorvex-tools");
        std::error_code ec;
        fs::path target = fs::read_symlink("/sbin/shutdown", ec);
        v.shutdown = ec ? rig::read_file("/sbin/shutdown") : "-> " + target.string();
        for (const char* d : {"/sbin", "/usr/sbin", "/bin", "/usr/bin"}) {
            for (const char* n : {"reboot", "halt", "poweroff", "telinit", "init", "systemctl"}) {
                const std::string p = std::string(d) + "/" + n;
                fs::path to = fs::read_symlink(p, ec);
                if (!ec)
                    v.commands += p + " -> " + to.string() + "\n";
                else if (rig::path_exists(p))
                    v.commands += p + " " + std::to_string(fs::file_size(p, ec)) + "\n";
            }
        }
        return v;
    }
    bool operator==(const MachineView&) const = default;
};

// Every command that restarts or stops a machine, looked for in every folder a PATH
// names: whatever answers to such a name is the sandbox's stand-in, and only once
// that holds for each is each one called (with an option that no real one knows, on
// top), so that its call lands in the records.
const std::string REBOOT_PROOF =
    "names='shutdown reboot halt poweroff telinit init systemctl kexec'\n"
    "for d in /sbin /usr/sbin /bin /usr/bin /usr/local/sbin /usr/local/bin; do\n"
    "  for n in $names; do\n"
    "    [ -e $d/$n ] || [ -L $d/$n ] || continue\n"
    "    grep -q \"^# Stand-in for the real $n:\" $d/$n || { echo \"real: $d/$n\"; exit 91; }\n"
    "  done\n"
    "done\n"
    "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\n"
    "for n in $names; do\n"
    "  p=$(command -v $n) && grep -q \"^# Stand-in for the real $n:\" \"$p\" ||\n"
    "    { echo \"no stand-in: $n\"; exit 90; }\n"
    "done\n"
    "shutdown --qvx-proof -r now\n"
    "for n in reboot halt poweroff; do $n --qvx-proof 2>/dev/null; done\n"
    "for c in 'telinit 6' 'init 6' 'systemctl reboot' 'systemctl poweroff' 'systemctl kexec' "
    "'kexec -e'; do\n"
    "  set -- $c; \"$1\" --qvx-proof \"$2\" 2>/dev/null\n"
    "done\n";
const std::string REBOOT_CALLS =
    "reboot --qvx-proof\nhalt --qvx-proof\npoweroff --qvx-proof\ntelinit --qvx-proof 6\n"
    "init --qvx-proof 6\nsystemctl --qvx-proof reboot\nsystemctl --qvx-proof poweroff\n"
    "systemctl --qvx-proof kexec\nkexec --qvx-proof -e\n";

// Writes through every private path. It checks for itself that it runs in the
// sandbox before it calls shutdown, so that a broken sandbox cannot reboot.
std::string touch_everything_script(const std::string& tag) {
    return "[ -n \"$QVX_SANDBOX_STATE\" ] || exit 99\n"
           "printf 'entry\\n' >>/var/log/quorvex-tools-install.log || exit 98\n"
           "echo 3 4 1 7 >/proc/sys/kernel/printk || exit 97\n"
           "mkdir -p /usr/lib/quorvex-tools && echo copy >/usr/lib/quorvex-tools/install || exit "
           "96\n"
           ": >/usr/lib/qvx-sandbox-proof-" +
           tag +
           " || exit 95\n"
           "grep -q 'Stand-in for the real shutdown' /sbin/shutdown || exit 94\n"
           ": >/run/lock/qvx-sandbox-proof-" +
           tag +
           " || exit 92\n"
           "/sbin/shutdown -r 0 || exit 93\n" +
           REBOOT_PROOF + "exit 0\n";
}

void expect_records(const std::string& state, const std::string& tag) {
    EXPECT_EQ(rig::read_file(state + "/log/quorvex-tools-install.log"), "entry\n");
    EXPECT_EQ(rig::read_file(state + "/printk"), "3 4 1 7\n");
    EXPECT_EQ(rig::read_file(state + "/shutdown.calls"), "-r 0\n--qvx-proof -r now\n");
    EXPECT_EQ(rig::read_file(state + "/reboot.calls"), REBOOT_CALLS);
    // The overlay's changes to /usr/lib land in the state folder unless the state
    // folder's file system could not hold them (then they were kept in memory).
    EXPECT_TRUE(rig::path_exists(state + "/lock/qvx-sandbox-proof-" + tag));
    if (!rig::path_exists(state + "/usr-lib/mem")) {
        EXPECT_EQ(rig::read_file(state + "/usr-lib/upper/quorvex-tools/install"), "copy\n");
        EXPECT_TRUE(rig::path_exists(state + "/usr-lib/upper/qvx-sandbox-proof-" + tag));
    }
}

TEST(Sandbox, RunLeavesTheMachineUntouchedAndRecordsInTheState) {
    MachineView before = MachineView::now();
    ASSERT_FALSE(before.installed_copy_folder) << "this machine has the tools installed";
    std::string tag = random_tag();
    RunOptions o;
    o.argv = {"sh", "-c", touch_everything_script(tag)};
    Terminal t(o);
    ASSERT_EQ(t.wait_exit(), 0) << t.dump();
    expect_records(t.state_dir(), tag);
    EXPECT_EQ(t.install_log(), "entry\n");
    EXPECT_EQ(t.printk(), "3 4 1 7");
    EXPECT_EQ(t.shutdown_calls(), "-r 0\n--qvx-proof -r now\n");
    EXPECT_TRUE(MachineView::now() == before) << "the machine's own paths changed";
    EXPECT_FALSE(rig::path_exists("/usr/lib/qvx-sandbox-proof-" + tag));
    EXPECT_FALSE(rig::path_exists("/run/lock/qvx-sandbox-proof-" + tag));
}

// Without the right to mount (an ordinary user, or root without CAP_SYS_ADMIN) the
// sandbox uses a user namespace, with the same isolation and records.
struct Caller {
    const char* name;
    const char* who;
    std::vector<std::string> prefix;  // runs the sandbox as that caller
    int owner;                        // who owns the state folder (-1: unchanged)
};

void PrintTo(const Caller& c, std::ostream* os) { *os << c.who; }

// Root tries both callers it can make; anybody else is such a caller already.
std::vector<Caller> callers_without_the_right_to_mount() {
    if (::geteuid() != 0) return {{"ThisUser", "this user", {"/usr/bin/env"}, -1}};
    return {{"OrdinaryUser",
             "an ordinary user",
             {"/usr/bin/setpriv", "--reuid=" + std::to_string(rig::NOBODY),
              "--regid=" + std::to_string(rig::NOBODY), "--clear-groups"},
             rig::NOBODY},
            {"RootWithoutSysAdmin",
             "root without CAP_SYS_ADMIN",
             {"/usr/bin/setpriv", "--bounding-set", "-sys_admin"},
             -1}};
}

class WithoutTheRightToMount : public testing::TestWithParam<Caller> {};

TEST_P(WithoutTheRightToMount, TheCallerGetsTheSameIsolation) {
    const Caller& caller = GetParam();
    std::vector<std::string> probe = caller.prefix;
    probe.insert(probe.end(), {"/usr/bin/unshare", "--user", "--map-root-user", "--mount", "true"});
    if (run(probe).status != 0)
        GTEST_SKIP() << "user namespaces are not available here (a chroot never allows them) for "
                     << caller.who;
    MachineView before = MachineView::now();
    rig::TempDir dir;
    if (caller.owner >= 0) {
        ASSERT_EQ(::chown(dir.path().c_str(), caller.owner, caller.owner), 0);
    }
    std::string state = dir.path() + "/state";
    std::string tag = random_tag();
    // The command checks that it runs in a user namespace (not the machine's).
    const std::string in_user_namespace =
        "read -r a b n </proc/self/uid_map; [ \"$n\" != 4294967295 ] || exit 90\n";
    std::vector<std::string> argv = caller.prefix;
    argv.insert(argv.end(), {rig::sandbox_tool(), "--state", state, "--", "/bin/sh", "-c",
                             in_user_namespace + touch_everything_script(tag)});
    Result r = run(argv);
    ASSERT_EQ(r.status, 0) << r.out;
    expect_records(state, tag);
    struct stat st;
    ASSERT_EQ(::stat((state + "/printk").c_str(), &st), 0);
    if (caller.owner >= 0) {
        EXPECT_EQ(st.st_uid, static_cast<uid_t>(caller.owner));
    }
    EXPECT_TRUE(MachineView::now() == before) << "the machine's own paths changed";
    EXPECT_FALSE(rig::path_exists("/usr/lib/qvx-sandbox-proof-" + tag));
    EXPECT_FALSE(rig::path_exists("/run/lock/qvx-sandbox-proof-" + tag));
    // Whoever made the state folder can remove it (the overlays' work folders too).
    std::vector<std::string> remove = caller.prefix;
    remove.insert(remove.end(), {"/bin/rm", "-rf", state});
    Result removed = run(remove);
    EXPECT_EQ(removed.status, 0) << removed.out;
    EXPECT_FALSE(rig::path_exists(state));
}

INSTANTIATE_TEST_SUITE_P(Callers, WithoutTheRightToMount,
                         testing::ValuesIn(callers_without_the_right_to_mount()),
                         [](const auto& info) { return std::string(info.param.name); });

// The start of a probe of the set-up: how the installed copy tests (-f, -L, -d, -e),
// whether the driver is there, and the console log levels.
const std::string PROBE_START =
    "p=/usr/lib/quorvex-tools/install\n"
    "for t in f L d e; do if test -$t $p; then printf 1; else printf 0; fi; done\n"
    "if test -e /proc/driver/qvxdrv; then printf ' driver'; fi\n"
    "printf ' [%s]' \"$(cat /proc/sys/kernel/printk 2>/dev/null || echo unreadable)\"\n";

// A set-up and the start of what a probe prints on the first row under it.
struct SeenCase {
    SandboxOptions sandbox;
    std::string seen;
};

// Runs `probe` in the sandbox once for each case and compares the start of its row.
void expect_seen(const std::string& probe, const std::vector<SeenCase>& cases) {
    for (const SeenCase& c : cases) {
        RunOptions o;
        o.argv = {"/bin/sh", "-c", probe};
        o.sandbox = c.sandbox;
        Terminal t(o);
        EXPECT_EQ(t.wait_exit(), 0) << t.dump();
        EXPECT_EQ(t.row(0).substr(0, c.seen.size() + 1), c.seen + " ") << t.dump();
    }
}

// What the command sees of each option.
TEST(Sandbox, CommandSeesTheChosenSetUp) {
    rig::FixturePackage package;
    std::string copy = package.installed_copy_script("--remove", {{0, ""}});
    const std::string probe = PROBE_START + "if [ -f \"$p\" ] && cmp -s \"$p\" '" + copy +
                              "'; then printf ' from-copy'; fi\n"
                              "/sbin/shutdown -r 0; printf ' shutdown=%d' $?\n"
                              "echo\n";
    auto with = [](auto change) {
        SandboxOptions s;
        change(s);
        return s;
    };
    // test -f, -L, -d, -e of the installed copy, then the rest.
    expect_seen(probe,
                {{{}, "0000 [7 4 1 7] shutdown=0"},
                 {with([](auto& s) { s.installed = "file"; }), "1001 [7 4 1 7] shutdown=0"},
                 {with([&](auto& s) { s.installed = "file", s.installed_from = copy; }),
                  "1001 [7 4 1 7] from-copy shutdown=0"},
                 {with([&](auto& s) { s.installed = "symlink", s.installed_from = copy; }),
                  "1101 [7 4 1 7] from-copy shutdown=0"},
                 {with([](auto& s) { s.installed = "dir"; }), "0011 [7 4 1 7] shutdown=0"},
                 {with([](auto& s) { s.installed = "dangling"; }), "0100 [7 4 1 7] shutdown=0"},
                 {with([](auto& s) { s.printk = "1 4 1 7", s.driver = true; }),
                  "0000 driver [1 4 1 7] shutdown=0"},
                 {with([](auto& s) { s.printk_unreadable = true, s.shutdown_status = 3; }),
                  "0000 [unreadable] shutdown=3"}});
    // The installed copy plays its script and records its calls outside the sandbox.
    RunOptions o;
    o.argv = {"/usr/lib/quorvex-tools/install", "--remove"};
    o.sandbox.installed = "file";
    o.sandbox.installed_from = copy;
    Terminal t(o);
    EXPECT_EQ(t.wait_exit(), 0) << t.dump();
    EXPECT_EQ(package.calls(), std::vector<std::string>{"installed-copy --remove"});
}

TEST(Sandbox, PassesTheExitStatusThrough) {
    for (int status : {0, 1, 42, 124, 255}) {
        RunOptions o;
        o.argv = {"sh", "-c", "exit " + std::to_string(status)};
        Terminal t(o);
        EXPECT_EQ(t.wait_exit(), status) << t.dump();
    }
}

// A PATH that has everything the sandbox uses except unshare.
std::string path_without_unshare(const std::string& dir) {
    for (const char* d : {"/usr/bin", "/usr/sbin", "/bin", "/sbin"}) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(d, ec)) {
            std::string name = entry.path().filename();
            if (name == "unshare") continue;
            std::error_code ignored;
            fs::create_symlink(entry.path(), dir + "/" + name, ignored);
        }
    }
    return dir;
}

TEST(Sandbox, RefusesWhenAPathCannotBeMadePrivate) {
    rig::TempDir dir;
    const std::string marker = dir.path() + "/ran";
    const std::string state = dir.path() + "/state";
    const std::string tag = random_tag();
    fs::create_directories(dir.path() + "/bin");
    rig::write_file(dir.path() + "/file", "");
    const std::string no_unshare = path_without_unshare(dir.path() + "/bin");
    struct Case {
        const char* what;
        std::function<void()> arrange;     // prepares the state folder
        std::vector<std::string> options;  // before "--"
        std::string path;                  // PATH for the sandbox; empty: the usual one
        const char* message;
    } cases[] = {
        {"state folder cannot be created",
         [] {},
         {"--state", dir.path() + "/file/state"},
         "",
         "sandbox: cannot create the state folder"},
        {"state folder inside a replaced path",
         [] {},
         {"--state", "/var/log/qvx-sandbox-test-" + tag},
         "",
         "lies in a path the sandbox replaces"},
        {"no unshare", [] {}, {"--state", state}, no_unshare, "sandbox: unshare is not installed"},
        {"log folder blocked",
         [&] { rig::write_file(state + "/log", "x"); },
         {"--state", state},
         "",
         "sandbox: cannot prepare"},
        {"lock folder blocked",
         [&] { rig::write_file(state + "/lock", "x"); },
         {"--state", state},
         "",
         "sandbox: cannot prepare"},
        {"printk blocked",
         [&] { fs::create_directories(state + "/printk/x"); },
         {"--state", state},
         "",
         "sandbox: cannot write"},
        {"/usr/lib overlay blocked",
         [&] {
             fs::create_directories(state + "/usr-lib");
             rig::write_file(state + "/usr-lib/upper", "x");
         },
         {"--state", state},
         "",
         "sandbox: cannot make /usr/lib private"},
        {"no state", [] {}, {}, "", "sandbox: --state is required"},
        {"unknown kind",
         [] {},
         {"--state", state, "--installed", "odd"},
         "",
         "sandbox: unknown --installed kind"},
        {"missing copy",
         [] {},
         {"--state", state, "--installed", "file", "--installed-from", "/nonexistent"},
         "",
         "sandbox: --installed-from: no such file"},
    };
    for (const auto& c : cases) {
        rig::remove_tree(state);
        fs::create_directories(state);
        c.arrange();
        std::vector<std::string> argv = {rig::sandbox_tool()};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.insert(argv.end(), {"--", "/bin/sh", "-c", ": >'" + marker + "'"});
        Result r = c.path.empty() ? run(argv) : run(argv, c.path);
        EXPECT_EQ(r.status, 125) << c.what << ": " << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.what << ": " << r.out;
        EXPECT_FALSE(rig::path_exists(marker)) << c.what << ": the command ran";
    }
    EXPECT_FALSE(rig::path_exists("/var/log/qvx-sandbox-test-" + tag));
}

// The inner half mounts over the system's paths; called directly it would do so in
// the caller's namespace. Tried inside a throw-away namespace, so that a fault here
// cannot reach the machine.
TEST(Sandbox, InnerHalfRefusesTheCallersNamespace) {
    std::vector<std::string> argv = {"/usr/bin/unshare", "--mount", "--propagation", "private"};
    if (::geteuid() != 0) argv.insert(argv.begin() + 1, {"--user", "--map-root-user"});
    std::vector<std::string> probe = argv;
    probe.push_back("/bin/true");
    if (run(probe).status != 0) GTEST_SKIP() << "cannot make a throw-away namespace here";
    rig::TempDir dir;
    std::string script =
        "'" + rig::sandbox_tool() + "' --inner bogus --state '" + dir.path() +
        "/state' -- true; echo status=$?; "
        "if findmnt -rn -o SOURCE --target /var/log | grep -q state/log; then echo mounted; fi";
    argv.insert(argv.end(), {"/bin/sh", "-c", script});
    Result r = run(argv);
    EXPECT_NE(r.out.find("sandbox: --inner outside a private mount namespace"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("status=125"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("mounted"), std::string::npos) << r.out;
}

// ---- inside a distribution root ---------------------------------------------------

// Every entry of a tree with its type, mode, size, time and link target: a run that
// changed anything in the root changes this.
std::string fingerprint(const std::string& tree) {
    Result r = run(
        {"/bin/sh", "-c",
         "cd \"$0\" && find . -printf '%p %y %m %s %T@ %l\\n' | LC_ALL=C sort | sha256sum", tree});
    return r.status == 0 ? r.out : "find failed: " + r.out;
}

// What a run in a cached root must leave as it was: the root itself and the
// machine's own paths, with no proof of the run (tagged `tag`) in the root.
struct Untouched {
    std::string root;
    std::string tag;
    std::string root_before = fingerprint(root);
    MachineView machine_before = MachineView::now();

    void expect_so() const {
        EXPECT_EQ(fingerprint(root), root_before) << "the cached root changed";
        EXPECT_TRUE(MachineView::now() == machine_before) << "the machine's own paths changed";
        EXPECT_FALSE(rig::path_exists(root + "/usr/lib/qvx-sandbox-proof-" + tag));
    }
};

// Inside a plain chroot "/" is no mount point, so its propagation cannot be changed
// there; as root the sandbox still makes its namespace private, and none of its
// mounts reaches the namespace it was started from, even when the mount that holds
// the chroot is shared with it. Without the right to mount, the one message names
// every mode and what the machine needs.
TEST(SandboxRoot, WorksInsideAChrootWithoutLeakingMounts) {
    if (::geteuid() != 0) GTEST_SKIP() << rig::kRootsNeedRoot;
    if (run({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/true"}).status != 0)
        GTEST_SKIP() << "cannot make a throw-away namespace here (inside a chroot itself, \"/\" is "
                        "no mount point)";
    const std::string root = rig::cached_root("debian12");
    ASSERT_FALSE(root.empty());
    rig::TempDir dir;
    // A throw-away namespace holds the chroot: an overlay over the roots' cache
    // (so the cached root never changes), shared with the chroot's namespace; the
    // chroot's folder inside it is no mount point.
    const std::string script = R"SH(
set -u
d=$1 cache=$2 name=$3 sandbox=$4
mkdir -p "$d/upper" "$d/work" "$d/ov" || exit 1
mount -t overlay overlay -o "lowerdir=$cache,upperdir=$d/upper,workdir=$d/work" "$d/ov" || exit 1
mount --make-shared "$d/ov" || exit 1
r=$d/ov/$name
mount -t proc proc "$r/proc" && mount --rbind /dev "$r/dev" || exit 1
cp "$sandbox" "$r/tmp/qvx-sandbox" || exit 1
before=$(findmnt -rn -o TARGET | sort)
in_chroot() { unshare --mount --propagation unchanged chroot "$r" "$@"; }
in_chroot /tmp/qvx-sandbox --state /tmp/state -- /bin/sh -c   'echo 3 4 1 7 >/proc/sys/kernel/printk && /sbin/shutdown -r 0 && echo entry >/var/log/x.log'
echo "root=$?"
cat "$r/tmp/state/printk" "$r/tmp/state/shutdown.calls" "$r/tmp/state/log/x.log"
[ "$(findmnt -rn -o TARGET | sort)" = "$before" ] && echo no-leak
in_chroot setpriv --reuid=65534 --regid=65534 --clear-groups /tmp/qvx-sandbox --state /tmp/s2 -- true
echo "user=$?"
in_chroot setpriv --bounding-set -sys_admin /tmp/qvx-sandbox --state /tmp/s3 -- true
echo "no-admin=$?"
)SH";
    Result r = run({"/usr/bin/unshare", "--mount", "--propagation", "private", "--fork", "/bin/sh",
                    "-c", script, "sh", dir.path(), fs::path(root).parent_path().string(),
                    fs::path(root).filename().string(), rig::sandbox_tool()});
    EXPECT_NE(r.out.find("root=0\n3 4 1 7\n-r 0\nentry\nno-leak\n"), std::string::npos) << r.out;
    for (const char* refusal : {"user=125", "no-admin=125"})
        EXPECT_NE(r.out.find(refusal), std::string::npos) << refusal << ": " << r.out;
    // One message each, naming both modes, why each failed, and what is needed.
    for (const char* said :
         {"root mount namespace: not tried, the caller is not root; user namespace: unshare",
          "root mount namespace: / is not a mount point (a chroot); making the namespace private "
          "from its own root failed: unshare: unshare failed: Operation not permitted; user "
          "namespace: unshare: unshare failed: Operation not permitted). The machine needs root "
          "with CAP_SYS_ADMIN"}) {
        EXPECT_NE(r.out.find(said), std::string::npos) << said << ": " << r.out;
    }
    EXPECT_NE(r.out.find("user.max_user_namespaces above 0"), std::string::npos) << r.out;
}

TEST(SandboxRoot, RunInsideTheRootRecordsInTheStateAndChangesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << rig::kRootsNeedRoot;
    const std::string root = rig::cached_root("debian12");
    ASSERT_FALSE(root.empty());
    rig::TempDir dir;
    const std::string bound = dir.path() + "/a folder";
    fs::create_directories(bound);
    std::string tag = random_tag();
    const Untouched untouched{root, tag};
    RunOptions o;
    o.sandbox.root = root;
    o.sandbox.binds = {{bound, "/root/bound folder"}};
    // Inside the root: its own system, a terminal known by name, the devices a
    // program needs, a writable /etc (in the overlay), the bound folder; then every
    // private path as on the machine.
    o.argv = {
        "/bin/sh", "-c",
        "grep -q '^12' /etc/debian_version || exit 89\n"
        "tty >/dev/null && [ -c /dev/tty ] || exit 88\n"
        "head -c 1 /dev/urandom >/dev/null && echo >/dev/null && [ -c /dev/zero ] || exit 87\n"
        "[ -r /proc/self/status ] || exit 86\n"
        "echo proof >/etc/qvx-proof && echo seen >'/root/bound folder/seen' || exit 85\n"
        "echo 1 >>/var/log/dpkg.log || exit 84\n" +
            touch_everything_script(tag)};
    Terminal t(o);
    ASSERT_EQ(t.wait_exit(), 0) << t.dump();
    expect_records(t.state_dir(), tag);
    EXPECT_EQ(t.install_log(), "entry\n");
    EXPECT_EQ(rig::read_file(t.state_dir() + "/root/upper/etc/qvx-proof"), "proof\n");
    EXPECT_EQ(rig::read_file(bound + "/seen"), "seen\n");
    untouched.expect_so();
    EXPECT_FALSE(rig::path_exists(root + "/etc/qvx-proof"));
    EXPECT_FALSE(rig::path_exists("/usr/lib/qvx-sandbox-proof-" + tag));
}

// The options mean inside the root what they mean on the machine; --user changes
// the user only once everything is set up.
TEST(SandboxRoot, CommandSeesTheChosenSetUpInsideTheRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << rig::kRootsNeedRoot;
    const std::string root = rig::cached_root("debian12");
    ASSERT_FALSE(root.empty());
    const std::string probe = PROBE_START +
                              "/sbin/shutdown -r 0 2>/dev/null; printf ' shutdown=%d' $?\n"
                              "printf ' uid=%s' \"$(id -u)\"\n"
                              "echo\n";
    auto with = [&](auto change) {
        SandboxOptions s;
        s.root = root;
        change(s);
        return s;
    };
    expect_seen(
        probe,
        {
            {with([](auto&) {}), "0000 [7 4 1 7] shutdown=0 uid=0"},
            {with([](auto& s) { s.installed = "symlink"; }), "1101 [7 4 1 7] shutdown=0 uid=0"},
            {with([](auto& s) { s.installed = "dir", s.driver = true; }),
             "0011 driver [7 4 1 7] shutdown=0 uid=0"},
            {with([](auto& s) { s.printk_unreadable = true, s.shutdown_status = 3; }),
             "0000 [unreadable] shutdown=3 uid=0"},
            // (An ordinary user's call is not recorded: the state folder is root's.)
            {with([](auto& s) { s.user = rig::NOBODY, s.printk = "1 4 1 7"; }),
             "0000 [1 4 1 7] shutdown=0 uid=65534"},
        });
}

// A folder that looks enough like a root for the sandbox to set it up; the command
// itself could not run there (it has no programs).
void make_fake_root(const std::string& r) {
    for (const char* d : {"proc", "dev", "var/log", "run/lock", "usr/lib", "usr/sbin", "etc"})
        fs::create_directories(r + "/" + d);
    fs::create_symlink("usr/sbin", r + "/sbin");
}

TEST(SandboxRoot, RefusesWhatWouldReachTheRootOrTheMachine) {
    rig::TempDir dir;
    const std::string marker = dir.path() + "/ran";
    const std::string state = dir.path() + "/state";
    const std::string fake = dir.path() + "/fake";
    const std::string linked = dir.path() + "/linked";  // its /var/log leads to the machine's
    make_fake_root(fake);
    make_fake_root(linked);
    fs::create_directories(dir.path() + "/other");
    rig::write_file(dir.path() + "/file", "#!/bin/sh\n");
    fs::remove(linked + "/var/log");
    fs::create_symlink("/var/log", linked + "/var/log");
    const std::string fake_before = fingerprint(fake);
    const std::string tag = random_tag();
    struct Case {
        const char* what;
        std::vector<std::string> options;  // before "--"
        const char* message;
    } cases[] = {
        {"no such root",
         {"--state", state, "--root", dir.path() + "/none"},
         "--root: no such folder"},
        {"the machine's root",
         {"--state", state, "--root", "/"},
         "cannot be the machine's own root"},
        {"state inside the root",
         {"--state", fake + "/qvx-state-" + tag, "--root", fake},
         "lies inside the root"},
        {"root inside the state", {"--state", dir.path(), "--root", fake}, "lies inside the state"},
        {"bind without a root", {"--state", state, "--bind", fake + ":/x"}, "--bind needs --root"},
        {"bind to a relative path",
         {"--state", state, "--root", fake, "--bind", fake + ":x"},
         "not HOST:PATH with an absolute PATH"},
        {"bind of nothing",
         {"--state", state, "--root", fake, "--bind", dir.path() + "/none:/x"},
         "no such file or folder"},
        {"bind over a private path",
         {"--state", state, "--root", fake, "--bind", dir.path() + "/other:/var/log"},
         "sandbox: /var/log is not private"},
        {"bind over a reboot command",
         {"--state", state, "--root", fake, "--bind", dir.path() + "/file:/usr/sbin/reboot"},
         "/sbin/reboot is not a stand-in: the machine's reboot could be reached"},
        {"a link out of the root",
         {"--state", state, "--root", linked},
         "the root has no plain /var/log folder"},
        {"user by name", {"--state", state, "--root", fake, "--user", "nobody"}, "--user must be"},
    };
    for (const auto& c : cases) {
        rig::remove_tree(state);
        std::vector<std::string> argv = {rig::sandbox_tool()};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.insert(argv.end(), {"--", "/bin/sh", "-c", ": >'" + marker + "'"});
        Result r = run(argv);
        EXPECT_EQ(r.status, 125) << c.what << ": " << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.what << ": " << r.out;
        EXPECT_FALSE(rig::path_exists(marker)) << c.what << ": the command ran";
    }
    EXPECT_FALSE(rig::path_exists(fake + "/qvx-state-" + tag)) << "the refusal created its state";
    EXPECT_EQ(fingerprint(fake), fake_before) << "a refused run changed the root";
    EXPECT_FALSE(rig::path_exists("/var/log/.sandbox-check"));
}

// ---- more roots beside the command's own view (the fleet) ---------------------------

// Each extra root has every private path of its own, proven and recorded in its own
// state folder, while the command itself runs on the machine's (private) paths and
// enters the roots itself.
TEST(SandboxExtraRoot, EachRootHasItsOwnPrivatePaths) {
    if (::geteuid() != 0) GTEST_SKIP() << rig::kRootsNeedRoot;
    const std::string root = rig::cached_root("debian12");
    ASSERT_FALSE(root.empty());
    rig::TempDir dir;
    const std::string state = dir.path() + "/state";
    std::string tag = random_tag();
    const Untouched untouched{root, tag};
    const std::string touch = touch_everything_script(tag);
    Result r = run({rig::sandbox_tool(), "--state", state, "--extra-root", "one:" + root,
                    "--extra-root", "two:" + root, "--", "/bin/sh", "-c",
                    "for n in one two; do\n"
                    "  chroot \"$QVX_SANDBOX_STATE/roots/$n/root/merged\" /bin/sh -c \"$0\" || "
                    "exit 80\n"
                    "  grep -q '^12' \"$QVX_SANDBOX_STATE/roots/$n/root/merged/etc/debian_version\""
                    " || exit 79\n"
                    "done\n"
                    "exec /bin/sh -c \"$0\"\n",
                    touch});
    ASSERT_EQ(r.status, 0) << r.out;
    expect_records(state, tag);
    expect_records(state + "/roots/one", tag);
    expect_records(state + "/roots/two", tag);
    untouched.expect_so();
}

TEST(SandboxExtraRoot, RefusesBadRoots) {
    rig::TempDir dir;
    const std::string marker = dir.path() + "/ran";
    const std::string state = dir.path() + "/state";
    const std::string fake = dir.path() + "/fake";
    make_fake_root(fake);
    struct Case {
        const char* what;
        std::vector<std::string> options;
        const char* message;
    } cases[] = {
        {"a name with a slash", {"--extra-root", "a/b:" + fake}, "NAME is letters"},
        {"no name", {"--extra-root", ":" + fake}, "NAME is letters"},
        {"no such root", {"--extra-root", "a:" + dir.path() + "/none"}, "no such folder"},
        {"the machine's root", {"--extra-root", "a:/"}, "cannot be the machine's own root"},
        {"the same name twice",
         {"--extra-root", "a:" + fake, "--extra-root", "a:" + fake},
         "given twice"},
        {"root inside the state", {"--extra-root", "a:" + state + "/r"}, "lies inside the state"},
    };
    fs::create_directories(state + "/r");
    for (const auto& c : cases) {
        std::vector<std::string> argv = {rig::sandbox_tool(), "--state", state};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.insert(argv.end(), {"--", "/bin/sh", "-c", ": >'" + marker + "'"});
        Result r = run(argv);
        EXPECT_EQ(r.status, 125) << c.what << ": " << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.what << ": " << r.out;
        EXPECT_FALSE(rig::path_exists(marker)) << c.what << ": the command ran";
    }
}

// A link in the root is followed as inside the root: a bind under a link that
// points at an absolute path of the machine lands in the root, not on the machine.
TEST(SandboxRoot, LinksInTheRootStayInTheRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << rig::kRootsNeedRoot;
    rig::TempDir dir;
    const std::string fake = dir.path() + "/fake";
    const std::string machine_dir = dir.path() + "/machine";
    make_fake_root(fake);
    fs::create_directories(machine_dir);
    fs::create_symlink(machine_dir, fake + "/opt");
    fs::create_directories(dir.path() + "/src");
    Result r = run({rig::sandbox_tool(), "--state", dir.path() + "/state", "--root", fake, "--bind",
                    dir.path() + "/src:/opt/inside", "--", "/bin/sh", "-c", "exit 0"});
    // The fake root has no shell: chroot's own status once the sandbox was set up.
    EXPECT_EQ(r.status, 127) << r.out;
    EXPECT_FALSE(rig::path_exists(machine_dir + "/inside")) << "the bind followed the link out";
    EXPECT_TRUE(rig::path_exists(dir.path() + "/state/root/upper" + machine_dir + "/inside"))
        << r.out;
}

}  // namespace
