// The probes of the machine made around the operation: the package's requirement
// check, X server detection and the tools' driver entry. Only exit statuses are read.
#include "prereq/system_checks.hpp"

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
