// The package's scripts as the installer calls them: every command line it runs in
// the package root or on the installed copy, and the exit statuses it reads a meaning
// into. What the scripts do behind these lines is theirs.
#pragma once

#include <string>

// The requirement check: 0 when the requirements are met, KERNEL_NOT_SUPPORTED when
// the running Linux kernel is not supported.
inline constexpr const char* REQUIREMENT_CHECK = "./install --check";
inline constexpr int KERNEL_NOT_SUPPORTED = 101;

// X server detection, 0 when one runs; its own output is sent away.
inline constexpr const char* XSERVER_PROBE = "./installer/detect-xserver.sh -v >/dev/null 2>&1";
// The tools' driver entry, 0 when it exists.
inline constexpr const char* DRIVER_PROBE = "test -f /proc/driver/qvxdrv";

// The operations: installing and upgrading run the package's own script, removal the
// copy of it that an installation leaves in the installed tree (the run setting
// `installed_tree`), whose presence means installed; beside it the installation
// records its version.
inline constexpr const char* INSTALL_OPERATION = "./install --install";
std::string installed_copy();
std::string installed_version_file();
std::string remove_operation();
// The package's own removal, for a removal that an interrupted run left without the
// installed copy.
inline constexpr const char* PACKAGE_REMOVE_OPERATION = "./install --remove";
// The install script's staging folders beside the installed tree; one left behind
// means a run of it was interrupted.
std::string staging_pattern();
// The install script's status when another run of it held its lock too long.
inline constexpr int INSTALL_BUSY = 5;

// The package-manager script: which distribution packages `component` lacks, and
// their installation, which the script logs to `log_file`; each value goes in as one
// shell word. Besides 0 the script answers PM_BUSY when another package manager holds
// the system and PM_NOT_DETECTED when it found none.
std::string pm_check_command(const std::string& component);
std::string pm_install_command(const std::string& component, const std::string& log_file);
inline constexpr int PM_BUSY = 123;
inline constexpr int PM_NOT_DETECTED = 124;
