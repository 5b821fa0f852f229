// The protocol between the installer and the package's scripts, pinned once: the
// command lines byte for byte as the install log shows them, the package-manager
// script's values quoted for the shell, and each status that the scripts name the
// same as the installer.
#include "prereq/package_protocol.hpp"

#include <gtest/gtest.h>

#include <string>

#include "runtime/run_settings.hpp"
#include "support/temp_dir.hpp"

namespace {

TEST(PackageProtocol, CommandLinesAsLogged) {
    installed_tree = DEFAULT_INSTALLED_TREE;
    struct Case {
        std::string line;
        std::string expected;
    } cases[] = {
        {REQUIREMENT_CHECK, "./install --check"},
        {XSERVER_PROBE, "./installer/detect-xserver.sh -v >/dev/null 2>&1"},
        {DRIVER_PROBE, "test -f /proc/driver/qvxdrv"},
        {INSTALL_OPERATION, "./install --install"},
        {remove_operation(), "/usr/lib/quorvex-tools/install --remove"},
        {pm_check_command(DEFAULT_COMPONENT_NAME), "./installer/pm.sh --check gtools"},
        {pm_install_command(DEFAULT_COMPONENT_NAME, DEFAULT_LOG_PATH),
         "./installer/pm.sh --install gtools --logfile /var/log/quorvex-tools-install.log"},
        // A value the shell would split or expand goes in as one quoted word.
        {pm_check_command("tools $HOME"), "./installer/pm.sh --check 'tools $HOME'"},
        {pm_install_command("it's", "/var/log/a log"),
         "./installer/pm.sh --install 'it'\\''s' --logfile '/var/log/a log'"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.line, c.expected);
}

// The scripts name their statuses as the installer does; a status changed on one side
// only would pass every test that runs the installer on fixture scripts.
TEST(PackageProtocol, ScriptsAnswerWithTheStatusesTheInstallerReads) {
    struct Case {
        const char* script;
        const char* name;
        int status;
    } cases[] = {
        {"install", "KERNEL_NOT_SUPPORTED", KERNEL_NOT_SUPPORTED},
        {"installer/pm.sh", "PM_BUSY", PM_BUSY},
        {"installer/pm.sh", "PM_NOT_DETECTED", PM_NOT_DETECTED},
    };
    for (const Case& c : cases) {
        const std::string text = rig::read_file(std::string(QVX_PACKAGE_SOURCE) + "/" + c.script);
        ASSERT_FALSE(text.empty()) << c.script;
        const std::string line = std::string(c.name) + "=" + std::to_string(c.status);
        EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos)
            << c.script << " lacks the line " << line;
    }
}

}  // namespace
