// Fixture package roots: a temporary tools package with a copy of the installer
// and scripted `install`, `installer/pm.sh` and `installer/detect-xserver.sh`,
// whose exit codes and output are chosen per test and whose calls are recorded.
#pragma once

#include <string>
#include <vector>

namespace rig {

// What one call of a script does.
struct ScriptStep {
    int exit_code = 0;
    std::string output;         // written to standard output before exiting
    bool hold = false;          // after the output, wait until release() before exiting
    std::string then_run = {};  // shell code run after the output (before the hold)
};

class FixturePackage {
public:
    // Defaults: install --check and --install exit 0; detect-xserver.sh exits 1 (no
    // X server); pm.sh --check and --install exit 0 and print nothing.
    FixturePackage();
    ~FixturePackage();  // removes the folder
    FixturePackage(const FixturePackage&) = delete;
    FixturePackage& operator=(const FixturePackage&) = delete;

    // Sets what `script` (a path relative to the root: "install", "installer/pm.sh",
    // "installer/detect-xserver.sh") does when its first argument is `first_arg`.
    // The n-th such call runs steps[n], the last step repeating. A `first_arg` of "*"
    // sets what the script does for every first argument not given its own steps.
    // A call made again for the same pair starts its steps afresh.
    void on(const std::string& script, const std::string& first_arg, std::vector<ScriptStep> steps);
    void remove(const std::string& script);  // the script is absent

    // A script in the same form for the sandbox's installed copy
    // (/usr/lib/quorvex-tools/install), to pass as SandboxOptions::installed_from.
    std::string installed_copy_script(const std::string& first_arg, std::vector<ScriptStep> steps);

    void release();  // lets held calls exit

    const std::string& root() const;
    std::string installer() const;  // root()/installer/quorvex-installer (a real file)
    // Lets other users reach the root and the installer (the fixture's folder is
    // private to its owner otherwise); false when that fails.
    bool open_to_other_users() const;
    // Every recorded call, in order: the script's path relative to the root (or
    // "installed-copy") and its arguments, space-separated.
    std::vector<std::string> calls() const;

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace rig
