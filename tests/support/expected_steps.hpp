// What a run of the installer leaves behind for a test to compare: the command line
// of each step as the install log names it, each script call as a fixture package
// records it, and the log's fixed entries.
#pragma once

#include <string>
#include <vector>

#include "prereq/package_protocol.hpp"
#include "runtime/run_settings.hpp"

namespace rig::records {

using Lines = std::vector<std::string>;

inline const std::string LOG = DEFAULT_LOG_PATH;

// The steps' command lines, as in the log's "execCmd: <command> [<code>]" entries.
inline const std::string CMD_CHECK = REQUIREMENT_CHECK;
inline const std::string CMD_XSERVER = XSERVER_PROBE;
inline const std::string CMD_PM_CHECK = pm_check_command(DEFAULT_COMPONENT_NAME);
inline const std::string CMD_PM_INSTALL = pm_install_command(DEFAULT_COMPONENT_NAME, LOG);
inline const std::string CMD_INSTALL = INSTALL_OPERATION;
inline const std::string CMD_REMOVE = std::string(DEFAULT_INSTALLED_TREE) + "/install --remove";
inline const std::string CMD_PROBE = DRIVER_PROBE;

// The scripts' calls, as FixturePackage::calls() lists them: what the scripts were
// given, written out here so that they check the command lines above.
inline const std::string CALL_CHECK = "install --check";
inline const std::string CALL_XSERVER = "installer/detect-xserver.sh -v";
inline const std::string CALL_PM_CHECK = "installer/pm.sh --check gtools";
inline const std::string CALL_PM_INSTALL = "installer/pm.sh --install gtools --logfile " + LOG;
inline const std::string CALL_INSTALL = "install --install";
inline const std::string CALL_REMOVE = "installed-copy --remove";

inline std::string done(const std::string& command, int code) {
    return "execCmd: " + command + " [" + std::to_string(code) + "]\n";
}
inline std::string error(const std::string& message) { return "Error: " + message + "\n"; }
inline std::string exiting(int code) { return "Exiting with code " + std::to_string(code) + "\n"; }
inline const std::string REBOOT = "Guest OS is going to reboot.\n";

inline Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace rig::records
