// The package's scripts as the installer calls them: every command line it runs in
// the package root or on the installed copy, and the exit statuses it reads a meaning
// into. What the scripts do behind these lines is theirs.
#pragma once

#include <optional>
#include <string>
#include <vector>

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
// their installation, which the script logs to `log_file`, waiting up to
// `lock_wait_seconds` for another package manager to let go of its locks (the option
// only when it is not 0); each value goes in as one shell word. Besides 0 the script
// answers PM_BUSY when another package manager holds the system and PM_NOT_DETECTED
// when it found none.
std::string pm_check_command(const std::string& component);
std::string pm_install_command(const std::string& component, const std::string& log_file,
                               int lock_wait_seconds = 0);
inline constexpr int PM_BUSY = 123;
inline constexpr int PM_NOT_DETECTED = 124;

// After its package lists the installation may print one line that starts with
// PM_STATE_TAG and a blank, then the state's name and its words: what stood in the
// way, found from the package manager's own answers. The words of each state:
inline constexpr char PM_STATE_TAG = '!';
inline constexpr const char* PM_STATE_BUSY = "busy";                          // PID PROGRAM
inline constexpr const char* PM_STATE_OFFLINE = "offline";                    // -
inline constexpr const char* PM_STATE_KERNEL_NEWER = "kernel-newer";          // RELEASE
inline constexpr const char* PM_STATE_NO_HEADERS = "no-headers";              // PACKAGE KERNEL
inline constexpr const char* PM_STATE_DPKG_INTERRUPTED = "dpkg-interrupted";  // -
inline constexpr const char* PM_STATE_UNTRUSTED_KEY = "untrusted-key";        // REPOSITORY
inline constexpr const char* PM_STATE_RPMDB_CORRUPT = "rpmdb-corrupt";        // -
inline constexpr const char* PM_STATE_ERROR = "error";                        // TEXT...

// A state line, read: its name, and the words after it (`rest` keeps the blanks of
// everything after the name, for the last word that may hold some).
struct pm_state {
    std::string name;
    std::vector<std::string> words;
    std::string rest;
};
// Takes the state line out of the script's output, which keeps only the package
// lists; nothing when there is none.
std::optional<pm_state> pm_take_state(std::optional<std::string>& output);
