// The sandbox's command line and the records it keeps in its state folder.
#include "support/sandbox.hpp"

#include "support/temp_dir.hpp"

namespace rig {

std::string sandbox_tool() { return QVX_SANDBOX_TOOL; }
std::string installer_binary() { return QVX_INSTALLER_BINARY; }
std::string dialog_driver() { return QVX_DIALOG_DRIVER; }

bool runs_only_sandboxed(const std::string& program) {
    // With no slash, rfind gives npos and npos + 1 wraps to 0, so a bare name is compared whole;
    // "build/dialog_driver" is cut to "dialog_driver".
    const std::string base = program.substr(program.rfind('/') + 1);
    return base == "quorvex-installer" || base == "dialog_driver";
}

std::vector<std::string> sandboxed_command(const SandboxOptions& s, const std::string& state_dir,
                                           const std::vector<std::string>& argv) {
    std::vector<std::string> args = {sandbox_tool(), "--state", state_dir};
    // Either the flag or a value is passed, so s.printk is ignored when printk_unreadable is set.
    if (s.printk_unreadable)
        args.push_back("--printk-unreadable");
    else
        args.insert(args.end(), {"--printk", s.printk});
    if (s.driver) args.push_back("--driver");
    args.insert(args.end(), {"--installed", s.installed});
    if (!s.installed_from.empty()) args.insert(args.end(), {"--installed-from", s.installed_from});
    args.insert(args.end(), {"--shutdown-status", std::to_string(s.shutdown_status)});
    if (!s.root.empty()) args.insert(args.end(), {"--root", s.root});
    // Each pair becomes one argument, so {"/tmp/a", "/mnt"} gives "--bind" and "/tmp/a:/mnt".
    for (const auto& [host, inside] : s.binds)
        args.insert(args.end(), {"--bind", host + ":" + inside});
    // User 0 is passed on too; only a negative id leaves the option out.
    if (s.user >= 0) args.insert(args.end(), {"--user", std::to_string(s.user)});
    // What follows "--" is the program's own command line, kept apart from the sandbox's options.
    args.push_back("--");
    args.insert(args.end(), argv.begin(), argv.end());
    return args;
}

std::string SandboxRecords::install_log() const {
    return read_file(state_dir + "/log/quorvex-tools-install.log");
}

// Tells a missing log from an empty one, which install_log() both gives as "".
bool SandboxRecords::install_log_exists() const {
    return path_exists(state_dir + "/log/quorvex-tools-install.log");
}

std::string SandboxRecords::printk() const {
    // With an unreadable printk the sandbox hides /proc/sys/kernel behind an empty
    // folder; a value the run wrote anyway lands there.
    const std::string& d = state_dir;
    // The state folder's own printk file wins when it exists. Trailing newlines and spaces are
    // then dropped, so "7 4 1 7\n" gives "7 4 1 7".
    std::string s = read_file(path_exists(d + "/printk") ? d + "/printk" : d + "/kernel/printk");
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

std::string SandboxRecords::shutdown_calls() const {
    return read_file(state_dir + "/shutdown.calls");
}

}  // namespace rig
