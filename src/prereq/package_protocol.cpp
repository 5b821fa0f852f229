// The package-manager script's two command lines, composed with their values quoted
// for the shell.
#include "prereq/package_protocol.hpp"

#include "common/format.hpp"
#include "runtime/command_runner.hpp"

std::string pm_check_command(const std::string& component) {
    return format_bounded("./installer/pm.sh --check %s", shell_word(component).c_str());
}

std::string pm_install_command(const std::string& component, const std::string& log_file) {
    return format_bounded("./installer/pm.sh --install %s --logfile %s",
                          shell_word(component).c_str(), shell_word(log_file).c_str());
}
