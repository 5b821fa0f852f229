/*
 * Sets up a private network of guests, runs a test's Ansible commands against it and turns the
 * text they leave into values that tests can compare. A release folder is packed first; its path
 * then goes through run_fleet to the bash script, which receives everything as arguments and files
 * in the work folder. Results come back the same way: a Run holds only the command's result and a
 * path, and its methods read the files on demand, so the work folder must last as long as the Run
 * is used. The recap, summary and fatal-line parsers take the text that Run::play returns.
 */
#include "fleet_rig.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>

#include "support/guest_roots.hpp"
#include "support/sandbox.hpp"

namespace fleet {

namespace fs = std::filesystem;

// Initialised at run time, so another file's namespace-scope initialiser must not read these two
// strings: the order between source files is not fixed.
const std::string VERSION = QVX_RELEASE_VERSION;
const std::string ANSIBLE = QVX_ANSIBLE_DIR;

namespace {

// Runs inside the sandbox, in the controller's network namespace: gives every guest
// its user, key, sudo rule and host name, starts its sshd as the first process of its
// own namespaces (so that ending it ends every process of the guest), wires it to
// the bridge, waits until each sshd answers, writes the inventory and sources the
// test's commands.
const char* const FLEET_UP = R"SH(#!/bin/bash
set -u
state=$1 key=$2 commands=$3 vars=$4 ansible=$5 dist=$6
shift 6
holders=()
stop() { [ ${#holders[@]} = 0 ] || kill -KILL "${holders[@]}" 2>/dev/null; wait 2>/dev/null; }
trap stop EXIT
die() { echo "fleet: $*"; exit 1; }
controller=10.77.0.1
ip link set lo up && ip link add qvxbr type bridge && ip addr add "$controller/24" dev qvxbr &&
  ip link set qvxbr up || die "cannot make the bridge"
inv=$state/inventory.ini
echo "[guests]" >"$inv"
i=0
for name in "$@"; do
  i=$((i + 1)) addr=10.77.0.$((10 + i)) g=$state/roots/$name
  R=$g/root/merged
  declare "root_${name//-/_}=$R"
  { chroot "$R" useradd -m -s /bin/sh admin && chroot "$R" usermod -p '*' admin &&
    mkdir -p "$R/home/admin/.ssh" && cp "$key.pub" "$R/home/admin/.ssh/authorized_keys" &&
    chroot "$R" chown -R admin:admin /home/admin/.ssh &&
    echo 'admin ALL=(ALL) NOPASSWD: ALL' >"$R/etc/sudoers.d/admin" &&
    chmod 440 "$R/etc/sudoers.d/admin" && echo "127.0.1.1 $name" >>"$R/etc/hosts" &&
    mkdir -p "$R/run/sshd"; } >"$g/setup.log" 2>&1 || die "cannot prepare $name: $(cat "$g/setup.log")"
  unshare --net --uts --pid --fork --kill-child sh -c '
    hostname "$1" || exit 1
    while [ ! -e "$2/net-up" ]; do sleep 0.05; done
    exec chroot "$3" /usr/sbin/sshd -D -e -o UsePAM=no' sh "$name" "$g" "$R" 2>"$g/sshd.log" &
  holders+=($!)
  first=""
  for _ in $(seq 100); do
    read -r first _ <"/proc/$!/task/$!/children" 2>/dev/null && [ -n "$first" ] && break
    sleep 0.05
  done
  [ -n "$first" ] || die "the namespaces of $name did not come up"
  ip link add "qvx$i" type veth peer name eth0 netns "$first" && ip link set "qvx$i" master qvxbr &&
    ip link set "qvx$i" up &&
    nsenter -t "$first" --net sh -c "ip link set lo up && ip addr add $addr/24 dev eth0 && ip link set eth0 up" ||
    die "cannot wire $name"
  : >"$g/net-up"
  echo "$name ansible_host=$addr $(cat "$vars/$name")" >>"$inv"
done
cat >>"$inv" <<INV

[guests:vars]
ansible_user=admin
ansible_ssh_private_key_file=$key
ansible_ssh_common_args='-o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null'
ansible_python_interpreter=/usr/bin/python3
INV
for j in $(seq "$i"); do
  up=0
  for _ in $(seq 100); do
    if timeout 1 bash -c "exec 3<>/dev/tcp/10.77.0.$((10 + j))/22" 2>/dev/null; then up=1; break; fi
    sleep 0.1
  done
  [ "$up" = 1 ] || die "the sshd of guest $j does not answer: $(cat "$state"/roots/*/sshd.log)"
done
play() {
  local name=$1
  shift
  ansible-playbook -i "$inv" "$@" >"$state/$name.out" 2>&1
  echo "$name: $?"
}
. "$commands"
)SH";

}  // namespace

std::string Run::play(const std::string& name) const {
    return rig::read_file(state + "/" + name + ".out");
}
std::string Run::guest(const std::string& name) const { return state + "/roots/" + name; }

// If the state folder cannot be opened, the error code turns the listing into an empty one, and
// the text still carries the status and the command's own output.
std::string Run::all() const {
    std::string text = "status " + std::to_string(result.status) + "\n" + result.out;
    std::error_code ec;
    std::vector<fs::path> plays;
    for (const auto& entry : fs::directory_iterator(state, ec))
        if (entry.path().extension() == ".out") plays.push_back(entry.path());
    // Directory order is unspecified; sorting makes the message repeatable, by play name and not
    // by the order of the runs.
    std::sort(plays.begin(), plays.end());
    for (const fs::path& p : plays)
        text += "\n--- " + p.stem().string() + "\n" + rig::read_file(p.string());
    return text;
}

// An early return leaves the result at its default and says why in `error`. A success does not
// clear `error`, so callers pass it in empty. A script that ends with a non-zero status does not
// set it either: callers check result.status as well.
Run run_fleet(const rig::TempDir& work, const std::vector<Guest>& guests,
              const std::string& commands, const std::string& dist, std::string& error,
              const std::string& ansible) {
    Run run;
    const std::string w = work.path();
    run.state = w + "/state";
    for (const char* dir : {"/home", "/vars"}) fs::create_directories(w + dir);
    // Makes the pair key and key.pub: the script copies the public half into each guest's
    // authorized_keys and names the private half in the inventory.
    rig::CommandResult key = rig::run_command(
        {"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", w + "/key"});
    if (key.status != 0) {
        error = "ssh-keygen failed: " + key.out;
        return run;
    }
    // Executable because the sandbox starts it by path; commands.sh is only sourced, so it needs
    // no such mode.
    rig::write_file(w + "/up.sh", FLEET_UP, 0755);
    rig::write_file(w + "/commands.sh", commands);
    // The outer unshare gives the controller a new network namespace, so the bridge and the
    // 10.77.0.x addresses never touch the machine's own network.
    std::vector<std::string> argv = {"/usr/bin/unshare",  "--net",   "--",
                                     rig::sandbox_tool(), "--state", run.state};
    std::vector<std::string> names;
    for (const Guest& g : guests) {
        const std::string root = rig::cached_root(g.recipe, error);
        if (root.empty()) return run;
        argv.insert(argv.end(), {"--extra-root", g.name + ":" + root});
        rig::write_file(w + "/vars/" + g.name, g.vars);
        names.push_back(g.name);
    }
    argv.insert(argv.end(), {"--", w + "/up.sh", run.state, w + "/key", w + "/commands.sh",
                             w + "/vars", ansible, dist});
    argv.insert(argv.end(), names.begin(), names.end());
    rig::CommandOptions options;
    // HOME and the temporary folder keep Ansible's own files inside the work folder. Colour codes
    // would break the text matching of the parsers. Unbuffered output also matters while a play
    // runs: the busy-guest test waits for a RETRYING line to appear in run1.out before it releases
    // the lock.
    options.env = {{"HOME", w + "/home"},
                   {"ANSIBLE_CONFIG", ansible + "/ansible.cfg"},
                   {"ANSIBLE_LOCAL_TEMP", w + "/home/tmp"},
                   {"ANSIBLE_NOCOLOR", "1"},
                   {"ANSIBLE_RETRY_FILES_ENABLED", "0"},
                   {"ANSIBLE_FORKS", "10"},
                   // Each play's output reaches its file as it is written.
                   {"PYTHONUNBUFFERED", "1"}};
    // Covers the whole run, bringing up the guests included, not each play.
    options.timeout = std::chrono::minutes(8);
    run.result = rig::run_command(argv, options);
    if (run.result.timed_out) error = "the fleet run did not end in 8 minutes";
    return run;
}

std::string release_with_stand_ins(const std::string& work, const std::string& name,
                                   std::string& error, bool real_pm) {
    // A variable that is set but empty counts as unset, and the built-in folder is used.
    const char* env = std::getenv("QVX_RELEASE_DIR");
    const std::string arch = QVX_HOST_ARCH;
    const std::string tarball = std::string(env && *env ? env : QVX_RELEASE_DIR) +
                                "/quorvex-tools-" + VERSION + "-" + arch + ".tar.gz";
    if (!rig::path_exists(tarball)) {
        error = tarball + " is missing: ./scripts/release writes it";
        return "";
    }
    const std::string unpacked = work + "/" + name + "-unpacked";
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
    // The real runs of these would reach a distribution mirror for the machine's
    // kernel headers and read this machine's processes; they have tests of their own.
    if (!real_pm)
        rig::write_file(unpacked + "/" + top + "/installer/pm.sh", "#!/bin/sh\nexit 0\n", 0755);
    // Replaced even with `real_pm`, which spares only the package-manager script.
    rig::write_file(unpacked + "/" + top + "/installer/detect-xserver.sh", "#!/bin/sh\nexit 1\n",
                    0755);
    const std::string dist = work + "/" + name;
    fs::create_directories(dist);
    const std::string file = "quorvex-tools-" + VERSION + "-" + arch + ".tar.gz";
    r = rig::run_command({"/usr/bin/tar", "-czf", dist + "/" + file, "--owner=0", "--group=0",
                          "--numeric-owner", "-C", unpacked, top});
    if (r.status == 0)
        r = rig::run_command(
            {"/bin/sh", "-c",
             "cd " + rig::sh_quote(dist) + " && sha256sum " + file + " >SHA256SUMS"});
    if (r.status != 0) {
        error = "cannot pack the tarball: " + r.out;
        return "";
    }
    return dist;
}

// Reads from the last "PLAY RECAP" on, so earlier task output is not taken for counts. "deb11 :
// ok=5 changed=2 unreachable=0 failed=0 skipped=3" becomes {5, 2, 0, 0, 3}. A host without a line
// is absent, and looking it up with [] gives counts of -1, which equal no real count.
std::map<std::string, Recap> play_recap(const std::string& output) {
    std::map<std::string, Recap> hosts;
    std::size_t at = output.rfind("PLAY RECAP");
    if (at == std::string::npos) return hosts;
    static const std::regex line(
        R"(([A-Za-z0-9_-]+)\s+:\s+ok=(\d+)\s+changed=(\d+)\s+unreachable=(\d+)\s+failed=(\d+)\s+skipped=(\d+))");
    const std::string recap = output.substr(at);
    // The matches point into `recap`, which therefore has to be a named string that outlives the
    // loop.
    for (std::sregex_iterator it(recap.begin(), recap.end(), line), end; it != end; ++it) {
        const std::smatch& m = *it;
        hosts[m[1]] = Recap{std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]),
                            std::stoi(m[6])};
    }
    return hosts;
}

std::map<std::string, std::string> summary(const std::string& output) {
    std::map<std::string, std::string> lines;
    std::size_t at = output.rfind("QUORVEX TOOLS SUMMARY");
    if (at == std::string::npos) return lines;
    at = output.find('\n', at);
    // `at` stays on the newline before the next line to read.
    while (at != std::string::npos && at + 1 < output.size()) {
        std::size_t end = output.find('\n', at + 1);
        const std::string line =
            output.substr(at + 1, end == std::string::npos ? end : end - at - 1);
        // Moves on before the `continue` below; otherwise an empty line would be read forever.
        at = end;
        // Only the first ": " splits, so "deb12-bad: failed: status 1: ..." gives the host
        // deb12-bad and the value "failed: status 1: ...". The first non-empty line without one
        // ends the summary.
        std::size_t colon = line.find(": ");
        if (line.empty()) continue;
        if (colon == std::string::npos) break;
        lines[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return lines;
}

std::string fatal_line(const std::string& output, const std::string& host) {
    // The closing bracket keeps deb12 from matching a line of deb12-bad.
    std::size_t at = output.find("fatal: [" + host + "]");
    if (at == std::string::npos) return "";
    // On a last line without a newline the length is larger than what remains, and substr stops at
    // the end of the text.
    return output.substr(at, output.find('\n', at) - at);
}

}  // namespace fleet
