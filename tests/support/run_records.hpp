// What a run of the installer leaves behind for a test to compare: the command line
// of each step as the install log names it, each script call as a fixture package
// records it, and the log's fixed entries.
#pragma once

#include <string>
#include <vector>

namespace rig::records {

using Lines = std::vector<std::string>;

inline const std::string LOG = "/var/log/quorvex-tools-install.log";

// The steps' command lines, as in the log's "execCmd: <command> [<code>]" entries.
inline const std::string CMD_CHECK = "./install --check";
inline const std::string CMD_XSERVER = "./installer/detect-xserver.sh -v >/dev/null 2>&1";
inline const std::string CMD_PM_CHECK = "./installer/pm.sh --check gtools";
inline const std::string CMD_PM_INSTALL = "./installer/pm.sh --install gtools --logfile " + LOG;
inline const std::string CMD_INSTALL = "./install --install";
inline const std::string CMD_REMOVE = "/usr/lib/quorvex-tools/install --remove";
inline const std::string CMD_PROBE = "test -f /proc/driver/qvxdrv";

// The scripts' calls, as FixturePackage::calls() lists them.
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
