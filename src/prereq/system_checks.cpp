// The probes of the machine made around the operation: the package's requirement
// check, X server detection and the tools' driver entry, of which only exit statuses
// are read; and the installed tree's copy of the install script and its version.
#include "prereq/system_checks.hpp"

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "common/i18n.hpp"
#include "prereq/package_protocol.hpp"
#include "runtime/command_runner.hpp"
#include "runtime/exit_path.hpp"
#include "runtime/run_settings.hpp"

namespace {

// The shell's own statuses for a command it found but could not run, and for one it
// did not find.
constexpr int SHELL_CANNOT_EXECUTE = 126;
constexpr int SHELL_NOT_FOUND = 127;

}  // namespace

void check_requirements() {
    int status = run_command_status(REQUIREMENT_CHECK);
    if (status == 0) return;
    if (status == KERNEL_NOT_SUPPORTED) {
        fail_and_exit(1,
                      _("Current Linux kernel version is not supported. Please go to %s for more "
                        "information."),
                      setting_text(log_path));
    }
    // Any other status, including -1 for a check that did not run to an exit.
    fail_and_exit(1, _("System requirements checks failed. Please go to %s for more information."),
                  setting_text(log_path));
}

int xserver_present() {
    // The script's own output is sent away; only the runner's status line is logged.
    int status = run_command_status(XSERVER_PROBE);
    // A probe that cannot run (missing: 127, not executable: 126) knows nothing: the
    // warning about a possible X server restart is shown all the same.
    return status == 0 || status == SHELL_CANNOT_EXECUTE || status == SHELL_NOT_FOUND ? 1 : 0;
}

int driver_probe() { return run_command_status(DRIVER_PROBE); }

bool tools_installed() {
    // stat follows symbolic links: a link to a regular file counts, a dangling one not.
    struct stat status {};
    return stat(installed_copy().c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string installed_version() {
    std::ifstream file(installed_version_file());
    std::string line;
    if (!std::getline(file, line)) return "";
    std::size_t last = line.find_last_not_of(" \t\r");
    return last == std::string::npos ? "" : line.substr(0, last + 1);
}
