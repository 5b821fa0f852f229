// The sandbox (tools/sandbox) as the rig uses it: how one run's sandbox is set up,
// the command line that starts a program inside it, and what the sandbox records of
// the run in its state folder. The installer and the dialog driver run only there.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace rig {

// How the sandbox is set up for one run (see tools/sandbox --help).
struct SandboxOptions {
    std::string printk = "7 4 1 7";
    bool printk_unreadable = false;
    bool driver = false;
    std::string installed = "none";  // none, file, symlink, dir, dangling
    std::string installed_from;      // script copied as the installed copy, if set
    int shutdown_status = 0;
    // The program runs inside this distribution root (through an overlay: the root
    // never changes); empty: on this machine's own system.
    std::string root;
    // With a root: {host path, path inside the root} pairs brought into it.
    std::vector<std::pair<std::string, std::string>> binds;
    // Runs the program as this user id (and group id alike); -1: as the caller.
    int user = -1;
};

// Paths of the built programs the tests run.
std::string sandbox_tool();      // tools/sandbox
std::string installer_binary();  // the installer executable of the build
std::string dialog_driver();     // the test-only dialog driver

// Whether `program` (a path or a bare name) is one that writes the log and printk
// and may reboot: the installer or the dialog driver, which run only in the sandbox.
bool runs_only_sandboxed(const std::string& program);

// The command line that runs `argv` inside a sandbox set up as `options`, keeping
// its records in `state_dir`.
std::vector<std::string> sandboxed_command(const SandboxOptions& options,
                                           const std::string& state_dir,
                                           const std::vector<std::string>& argv);

// What the sandbox recorded of a run, read from its state folder.
struct SandboxRecords {
    std::string state_dir;

    std::string install_log() const;  // empty when no log was written
    bool install_log_exists() const;
    // The values the run left in kernel.printk, as text without the final newline;
    // with printk_unreadable, what the run wrote there anyway ("" when nothing).
    std::string printk() const;
    std::string shutdown_calls() const;  // one line per call, empty when none
};

}  // namespace rig
