// The signals as the package's scripts meet them: the installer takes the termination
// signals from a descriptor and ignores SIGPIPE and SIGXFSZ, but a script it starts
// gets the dispositions the installer itself started with, and a SIGHUP ignored from
// the start (a run under nohup) stays ignored. (The blocked mask cannot be seen from a
// script: the shell that runs it may clear its mask on start.) Each case installs the
// signal set-up in a child of its own, which the set-up changes for good.
#include "runtime/signals.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>

#include "runtime/command_runner.hpp"
#include "runtime/run_settings.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

bool in(std::uint64_t mask, int signal_number) { return (mask >> (signal_number - 1)) & 1; }

// Installs the set-up in a child (SIGHUP ignored first when `nohup`), has the command
// runner start a script there, and gives the signals the script ignores.
std::optional<std::uint64_t> script_ignores(bool nohup) {
    rig::TempDir dir("qvx-signals");
    const std::string out = dir / "masks";
    const std::string log = dir / "install.log";
    int status = rig::run_in_child([&] {
        if (nohup) ::signal(SIGHUP, SIG_IGN);
        log_path = log;
        signals_install();
        // A termination signal waits in the descriptor meanwhile, as in a real run.
        if (signal_wake_fd() < 0) return 10;
        std::optional<std::string> capture;
        if (run_command_output("grep '^SigIgn:' /proc/self/status", &capture) != 0 || !capture)
            return 11;
        return rig::write_file(out, *capture) ? 0 : 12;
    });
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the child ended with " << status << "; log:\n" << rig::read_file(log);
        return std::nullopt;
    }
    std::istringstream line(rig::read_file(out));
    std::string name;
    std::string hex;
    if (!(line >> name >> hex)) {
        ADD_FAILURE() << "no SigIgn line: " << rig::read_file(out);
        return std::nullopt;
    }
    return std::stoull(hex, nullptr, 16);
}

TEST(Signals, AScriptGetsTheDispositionsTheInstallerStartedWith) {
    std::optional<std::uint64_t> ignored = script_ignores(false);
    ASSERT_TRUE(ignored);
    for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
        EXPECT_FALSE(in(*ignored, s)) << strsignal(s) << " ignored in the script";
    // A pipe's writer in the script ends when its reader does, and a file-size limit
    // ends it too, as anywhere else.
    EXPECT_FALSE(in(*ignored, SIGPIPE)) << "SIGPIPE ignored in the script";
    EXPECT_FALSE(in(*ignored, SIGXFSZ)) << "SIGXFSZ ignored in the script";
}

TEST(Signals, ASighupIgnoredFromTheStartStaysIgnoredInAScript) {
    std::optional<std::uint64_t> ignored = script_ignores(true);
    ASSERT_TRUE(ignored);
    EXPECT_TRUE(in(*ignored, SIGHUP));
    for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ})
        EXPECT_FALSE(in(*ignored, s)) << strsignal(s);
}

}  // namespace
