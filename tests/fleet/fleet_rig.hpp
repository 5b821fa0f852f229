// The fleet rig: throw-away guests reached over real ssh. Each guest is an overlay
// of a cached root of tools/roots prepared by the sandbox (its own install log,
// console level file, shutdown recorder, /usr/lib), running the root's own sshd in a
// network, process and host name namespace of its own, joined by a bridge to the
// controller's namespace (made by the test, never the machine's); Ansible logs in as
// the ordinary user "admin" with a key and becomes root through sudo.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace fleet {

using Lines = std::vector<std::string>;

extern const std::string VERSION;  // the release's version
extern const std::string ANSIBLE;  // the repository's ansible/ folder

struct Guest {
    std::string name;
    std::string recipe = "fleet12-ssh";  // a root of tools/roots with sshd, sudo and python3
    std::string vars;                    // the guest's inventory variables, "k=v k=v"
};

// What the commands of a fleet run left: their standard output, and the state folder
// with every guest's records (state/roots/NAME/...: log/, printk, shutdown.calls,
// usr-lib/upper, root/upper) and each play's output (state/PLAY.out).
struct Run {
    rig::CommandResult result;
    std::string state;
    std::string play(const std::string& name) const;   // state/NAME.out
    std::string guest(const std::string& name) const;  // state/roots/NAME
    std::string all() const;                           // everything, for a failure's message
};

// Brings the guests up and runs `commands` (bash, sourced once the fleet is up) with
// these at hand: $state, $inv (the inventory, group "guests"), $ansible, $dist (the
// release folder), $controller (the controller's address, 10.77.0.1), the guests'
// addresses 10.77.0.11 on, $root_NAME (each guest's merged root, dashes as
// underscores), and `play NAME ARGS...`, which runs ansible-playbook with the
// inventory and ARGS, keeps its output in $state/NAME.out and prints "NAME: STATUS".
// Everything the fleet started ends with the run. `error` says why it could not run.
// `ansible` names the ansible/ folder whose configuration and playbooks the run uses.
Run run_fleet(const rig::TempDir& work, const std::vector<Guest>& guests,
              const std::string& commands, const std::string& dist, std::string& error,
              const std::string& ansible = ANSIBLE);

// The release tarball of this machine's architecture, with its package-manager
// script and X server probe replaced by stand-ins (nothing missing, no X server), or
// with `real_pm` the real package-manager script; packed into work/NAME with its
// SHA256SUMS. Returns the folder, empty with `error` set when it cannot.
std::string release_with_stand_ins(const std::string& work, const std::string& name,
                                   std::string& error, bool real_pm = false);

// One host's line of the play recap.
struct Recap {
    int ok = -1;
    int changed = -1;
    int unreachable = -1;
    int failed = -1;
    int skipped = -1;
};
std::map<std::string, Recap> play_recap(const std::string& output);

// The fleet summary's lines (after "QUORVEX TOOLS SUMMARY"), by host.
std::map<std::string, std::string> summary(const std::string& output);

// The first "fatal: [HOST]..." line of the output for this host, or "".
std::string fatal_line(const std::string& output, const std::string& host);

}  // namespace fleet
