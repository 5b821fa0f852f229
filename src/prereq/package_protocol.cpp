// The package-manager script's two command lines, composed with their values quoted
// for the shell, and the paths in the installed tree.
#include "prereq/package_protocol.hpp"

#include "common/format.hpp"
#include "runtime/command_runner.hpp"
#include "runtime/run_settings.hpp"

std::string pm_check_command(const std::string& component) {
    return format_bounded("./installer/pm.sh --check %s", shell_word(component).c_str());
}

std::string pm_install_command(const std::string& component, const std::string& log_file) {
    return format_bounded("./installer/pm.sh --install %s --logfile %s",
                          shell_word(component).c_str(), shell_word(log_file).c_str());
}

std::string installed_copy() { return std::string(setting_text(installed_tree)) + "/install"; }

std::string installed_version_file() {
    return std::string(setting_text(installed_tree)) + "/VERSION";
}

std::string remove_operation() { return shell_word(installed_copy()) + " --remove"; }

std::string staging_pattern() {
    std::string tree = setting_text(installed_tree);
    std::size_t slash = tree.find_last_of('/');
    std::string parent = slash == std::string::npos ? "." : tree.substr(0, slash);
    return parent + "/.quorvex-tools.??????";
}
