/*
 * Builds a throwaway package whose shell scripts answer as a test tells them and note their calls.
 * Steps given through on() become numbered folders of small files; write_script() then generates a
 * script that maps its first argument to such a number, and the running script uses a counter file
 * to pick the step. Test and scripts communicate through files under rig/: steps and the release
 * file go one way, the calls file comes back the other. Steps have to be stored before the script
 * naming them is written.
 */
#include "support/fixture_package.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "support/process.hpp"
#include "support/sandbox.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal.hpp"

namespace rig {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInstalledCopy = "installed-copy";
constexpr const char* kAnyArg = "*";

}  // namespace

// The fixture folder holds the package root (root/) and, beside it, the rig's own
// files (rig/): the calls file, the steps of every script, the per-step call
// counters and the release file. Scripts read their steps from files, so that any
// bytes can be printed and a step can change without rewriting a running script.
struct FixturePackage::Impl {
    TempDir dir{"qvx-fixture"};
    std::string root = dir.path() + "/root";
    std::string rig = dir.path() + "/rig";
    // Grows with each stored list and is never reused, so a replaced list leaves no counter behind
    // for the new one to inherit.
    int next_key = 0;

    struct Script {
        std::string path;                 // where the script lives
        std::map<std::string, int> keys;  // first argument -> steps key
        int fallback = -1;                // steps for any other first argument
        // False makes write_script() delete the file; the keys stay, so a later on() brings the
        // script back with its other arguments' steps.
        bool present = true;
    };
    std::map<std::string, Script> scripts;  // by the name recorded in the calls file

    int store_steps(const std::vector<ScriptStep>& steps);
    // Gives the script `name` (at `path`, made when new) `steps` for `first_arg`.
    Script& set_steps(const std::string& name, const std::string& path,
                      const std::string& first_arg, const std::vector<ScriptStep>& steps);
    void write_script(const std::string& name);
};

// Each step gets a folder named by its index, with the files out and code, plus hold and run where
// wanted; n beside them holds the number of steps. The generated script reads exactly these names,
// so both sides must change together.
int FixturePackage::Impl::store_steps(const std::vector<ScriptStep>& given) {
    std::vector<ScriptStep> steps = given;
    // An empty list becomes one silent step with exit code 0, since the script needs at least one:
    // with n at 0 its last index would be -1.
    if (steps.empty()) steps.push_back(ScriptStep{});
    int key = next_key++;
    std::string d = rig + "/steps/" + std::to_string(key);
    fs::create_directories(d);
    for (size_t i = 0; i < steps.size(); ++i) {
        std::string s = d + "/" + std::to_string(i);
        fs::create_directories(s);
        write_file(s + "/out", steps[i].output);
        write_file(s + "/code", std::to_string(steps[i].exit_code) + "\n");
        if (steps[i].hold) write_file(s + "/hold", "");
        if (!steps[i].then_run.empty()) write_file(s + "/run", steps[i].then_run);
    }
    write_file(d + "/n", std::to_string(steps.size()) + "\n");
    return key;
}

FixturePackage::Impl::Script& FixturePackage::Impl::set_steps(
    const std::string& name, const std::string& path, const std::string& first_arg,
    const std::vector<ScriptStep>& steps) {
    auto it = scripts.find(name);
    if (it == scripts.end()) {
        Script s;
        s.path = path;
        // A first argument without steps of its own has to lead somewhere, so a new script starts
        // with a silent exit 0 as its fallback.
        s.fallback = store_steps({});
        fs::create_directories(fs::path(s.path).parent_path());
        it = scripts.emplace(name, s).first;
    }
    int key = store_steps(steps);
    if (first_arg == kAnyArg)
        it->second.fallback = key;
    else
        it->second.keys[first_arg] = key;
    return it->second;
}

void FixturePackage::Impl::write_script(const std::string& name) {
    const Script& s = scripts.at(name);
    if (!s.present) {
        ::unlink(s.path.c_str());
        return;
    }
    std::ostringstream sh;
    sh << "#!/bin/sh\n"
       << "# Scripted stand-in written by the test rig: records the call, prints the\n"
       << "# output of the step chosen by a per-first-argument call counter, may wait\n"
       << "# for the test's release, and exits with the step's code.\n"
       << "rig=" << sh_quote(rig) << "\n"
       << "line=" << sh_quote(name) << "\n"
       << "for a in \"$@\"; do line=\"$line $a\"; done\n"
       << "printf '%s\\n' \"$line\" >>\"$rig/calls\"\n"
       << "case \"${1-}\" in\n";
    for (const auto& [arg, key] : s.keys) sh << "  " << sh_quote(arg) << ") key=" << key << " ;;\n";
    // The counter holds the calls made so far under this key. With two steps, last is 1, so counts
    // 0, 1 and 2 pick steps 0, 1 and 1. Output comes before the wait so that a test can see it
    // while the call is held. The run file is sourced, so an exit in it ends the call before the
    // hold and the step's code.
    sh << "  *) key=" << s.fallback << " ;;\n"
       << "esac\n"
       << "d=\"$rig/steps/$key\"\n"
       << "n=$(cat \"$rig/count/$key\" 2>/dev/null || echo 0)\n"
       << "echo $((n + 1)) >\"$rig/count/$key\"\n"
       << "last=$(($(cat \"$d/n\") - 1))\n"
       << "i=$n; [ \"$i\" -le \"$last\" ] || i=$last\n"
       << "cat \"$d/$i/out\"\n"
       << "if [ -e \"$d/$i/run\" ]; then . \"$d/$i/run\"; fi\n"
       << "if [ -e \"$d/$i/hold\" ]; then\n"
       << "  t=0\n"
       << "  # Give up after two minutes, so that a failed test leaves nothing behind.\n"
       << "  while [ ! -e \"$rig/release\" ] && [ $t -lt 2400 ]; do sleep 0.05; t=$((t + 1)); "
          "done\n"
       << "fi\n"
       << "exit $(cat \"$d/$i/code\")\n";
    // Renamed into place: sh reads a script while it runs, so it is never rewritten.
    std::string tmp = s.path + ".rig-new";
    write_file(tmp, sh.str(), 0755);
    std::rename(tmp.c_str(), s.path.c_str());
}

FixturePackage::FixturePackage() : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    fs::create_directories(m.root + "/installer");
    fs::create_directories(m.root + "/resources");
    fs::create_directories(m.rig + "/steps");
    // The scripts write their counters into count/ without creating it, and the empty calls file
    // lets calls() be read before any script has run.
    fs::create_directories(m.rig + "/count");
    write_file(m.rig + "/calls", "");

    // A failed copy is only reported on stderr; the fixture is still built, and its scripts can be
    // used without the installer.
    std::error_code ec;
    fs::copy_file(installer_binary(), installer(), fs::copy_options::overwrite_existing, ec);
    if (ec)
        std::fprintf(stderr, "rig: cannot copy the installer %s: %s\n", installer_binary().c_str(),
                     ec.message().c_str());
    else
        ::chmod(installer().c_str(), 0755);

    const struct {
        const char* name;
        int fallback_code;
    } defaults[] = {{"install", 0}, {"installer/pm.sh", 0}, {"installer/detect-xserver.sh", 1}};
    // These get a fallback only, so one code answers any first argument until on() sets others;
    // the three lists take keys 0, 1 and 2.
    for (const auto& d : defaults) {
        Impl::Script s;
        s.path = m.root + "/" + d.name;
        s.fallback = m.store_steps({ScriptStep{d.fallback_code, "", false}});
        m.scripts[d.name] = s;
        m.write_script(d.name);
    }
}

FixturePackage::~FixturePackage() = default;

void FixturePackage::on(const std::string& script, const std::string& first_arg,
                        std::vector<ScriptStep> steps) {
    // `present` is set again so that a script taken away by remove() returns.
    impl_->set_steps(script, impl_->root + "/" + script, first_arg, steps).present = true;
    impl_->write_script(script);
}

void FixturePackage::on(const ScriptRule& rule) { on(rule.script, rule.first_arg, rule.steps); }

void FixturePackage::remove(const std::string& script) {
    auto it = impl_->scripts.find(script);
    if (it == impl_->scripts.end()) {
        ::unlink((impl_->root + "/" + script).c_str());
        return;
    }
    it->second.present = false;
    impl_->write_script(script);
}

std::string FixturePackage::installed_copy_script(const std::string& first_arg,
                                                  std::vector<ScriptStep> steps) {
    const Impl::Script& s =
        impl_->set_steps(kInstalledCopy, impl_->rig + "/installed-copy", first_arg, steps);
    impl_->write_script(kInstalledCopy);
    return s.path;
}

// The file stays for the fixture's lifetime, so held calls started later do not wait either.
void FixturePackage::release() { write_file(impl_->rig + "/release", ""); }

const std::string& FixturePackage::root() const { return impl_->root; }

std::string FixturePackage::installer() const {
    return impl_->root + "/installer/quorvex-installer";
}

std::vector<std::string> FixturePackage::calls() const {
    std::vector<std::string> out;
    // One line is read as one call, so an argument with a newline in it would show up as several
    // entries.
    std::istringstream in(read_file(impl_->rig + "/calls"));
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

bool FixturePackage::open_to_all_users() { return ::chmod(impl_->dir.path().c_str(), 0755) == 0; }

ScriptRule requirement_check(std::vector<ScriptStep> steps) {
    return {"install", "--check", std::move(steps)};
}
ScriptRule operation(std::vector<ScriptStep> steps) {
    return {"install", "--install", std::move(steps)};
}
ScriptRule pm_check(std::vector<ScriptStep> steps) {
    return {"installer/pm.sh", "--check", std::move(steps)};
}
ScriptRule pm_install(std::vector<ScriptStep> steps) {
    return {"installer/pm.sh", "--install", std::move(steps)};
}

RunOptions FixturePackage::run_options() const {
    RunOptions options;
    options.argv = {installer()};
    return options;
}

}  // namespace rig
