// The protocol between the installer and the package's scripts, pinned once: the
// command lines byte for byte as the install log shows them, the package-manager
// script's values quoted for the shell, each status and state that the scripts name
// the same as the installer, and the reading of the state line.
#include "prereq/package_protocol.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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

// Every state the installer reads is one that the script names, with the tag it
// writes them with.
TEST(PackageProtocol, ScriptNamesTheStatesTheInstallerReads) {
    const std::string text = rig::read_file(std::string(QVX_PACKAGE_SOURCE) + "/installer/pm.sh");
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find(std::string("\nSTATE_TAG='") + PM_STATE_TAG + "'\n"), std::string::npos);
    for (const char* name : {PM_STATE_BUSY, PM_STATE_OFFLINE, PM_STATE_KERNEL_NEWER,
                             PM_STATE_NO_HEADERS, PM_STATE_DPKG_INTERRUPTED, PM_STATE_UNTRUSTED_KEY,
                             PM_STATE_RPMDB_CORRUPT, PM_STATE_ERROR}) {
        // Listed among the states, and written by the script.
        EXPECT_NE(text.find(std::string("\n#   ") + name + " "), std::string::npos) << name;
        EXPECT_NE(text.find(std::string(" ") + name), text.rfind(std::string(" ") + name)) << name;
    }
}

// The state line is taken out of the output wherever it stands; what is left are the
// package lists as the script printed them.
TEST(PackageProtocol, StateLineTakenOutOfTheOutput) {
    struct Case {
        std::optional<std::string> output;
        std::optional<std::string> left;  // the output afterwards
        std::string name;                 // "" for no state
        std::vector<std::string> words;
        std::string rest;
    } cases[] = {
        {"m gcc\no dkms\n! offline\n", "m gcc\no dkms\n", "offline", {}, ""},
        // A busy run prints nothing else; a program's name may hold blanks.
        {"! busy 4242 Web Content\n",
         std::nullopt,
         "busy",
         {"4242", "Web", "Content"},
         "4242 Web Content"},
        {"m gcc\n! error E: two  blanks",
         "m gcc\n",
         "error",
         {"E:", "two", "blanks"},
         "E: two  blanks"},
        {"m gcc\n", "m gcc\n", "", {}, ""},
        // Only a tag and a blank at the start of a line make a state line.
        {"m gcc\n!offline\nm x ! offline\n", "m gcc\n!offline\nm x ! offline\n", "", {}, ""},
        // The captured text ends at its first NUL, as the lists' readings take it.
        {std::string("m gcc\n\0! offline\n", 17),
         std::string("m gcc\n\0! offline\n", 17),
         "",
         {},
         ""},
        {std::nullopt, std::nullopt, "", {}, ""},
    };
    for (Case& c : cases) {
        std::optional<std::string> output = c.output;
        std::optional<pm_state> state = pm_take_state(output);
        EXPECT_EQ(output, c.left) << c.output.value_or("(none)");
        EXPECT_EQ(state.has_value(), !c.name.empty()) << c.output.value_or("(none)");
        if (!state) continue;
        EXPECT_EQ(state->name, c.name);
        EXPECT_EQ(state->words, c.words);
        EXPECT_EQ(state->rest, c.rest);
    }
}

}  // namespace
