// The scripted frontend and shell: the run is played in a forked child whose steps
// go to the parent through a pipe, one line each, as they happen; the child's
// standard error and install log go to files of a temporary folder.
#include "support/scripted_frontend.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "flow/installation.hpp"
#include "frontends/frontend.hpp"
#include "prereq/packages.hpp"
#include "runtime/command_runner.hpp"
#include "runtime/exit_path.hpp"
#include "runtime/run_settings.hpp"
#include "support/temp_dir.hpp"

namespace rig {
namespace {

// The child's script and where its steps go.
const FlowScript* script = nullptr;
// The lambdas of SCRIPTED capture nothing, so they and shell() reach the script and the pipe
// through these globals. play_in_child() sets them after the fork, which leaves the parent's
// copies as they were: the next play starts again with no answers used and no busy question asked.
int steps_fd = -1;
std::string tree_dir;
std::map<std::string, std::size_t> answers_used;
int busy_asked = 0;

// One line per step: a line break inside (a package list's) is written "\n".
void step(const std::string& text) {
    std::string line;
    for (char c : text) line += c == '\n' ? std::string("\\n") : std::string(1, c);
    line += '\n';
    // Written straight to the pipe without a stdio buffer, so a step has already left the child
    // when the next call ends the process.
    [[maybe_unused]] ssize_t n = write(steps_fd, line.data(), line.size());
}

const char* action_name(int action) {
    switch (action) {
        case ACTION_INSTALL:
            return "install";
        case ACTION_UPGRADE:
            return "upgrade";
        case ACTION_REMOVE:
            return "remove";
        default:
            return "?";
    }
}

// Stands in for the real shell: nothing is run. The temporary folder's paths are first replaced by
// fixed names, so that scripts and expected steps can name a command without knowing the folder:
// the tree's path followed by "/install --remove" becomes "<tree>/install --remove". The rewritten
// line is both the key looked up and the text recorded.
int shell(const std::string& line, std::optional<std::string>* capture, companion_routine companion,
          const char*) {
    std::string command = line;
    if (command.rfind(tree_dir + "/", 0) == 0) command.replace(0, tree_dir.size(), PLAYED_TREE);
    // The played run's log stands for the install log.
    if (std::size_t at = command.find(*log_path); at != std::string::npos)
        command.replace(at, log_path->size(), DEFAULT_LOG_PATH);
    CommandAnswer answer;
    auto found = script->commands.find(command);
    // An empty answer list counts as no answer, which also keeps size() - 1 below from wrapping
    // around.
    if (found != script->commands.end() && !found->second.empty()) {
        std::size_t& used = answers_used[command];
        // With two answers, the first call gets index 0, the second index 1, and the third and
        // later ones stay at index 1.
        answer = found->second[std::min(used, found->second.size() - 1)];
        ++used;
    }
    // The companion is only noted as "[progress]"; it is not called.
    step("run " + command + (companion != nullptr ? " [progress]" : "") + " -> " +
         std::to_string(answer.status));
    // With no output, the caller's optional keeps what it held, so "" in a script cannot stand for
    // output that was captured but empty.
    if (capture != nullptr && !answer.output.empty()) *capture = answer.output;
    return answer.status;
}

// Each callback records its step before it ends the run, so the last step shows where a cancelled
// run stopped. A refusal leaves with status 0; the other ends carry their own status.
const frontend SCRIPTED = {
    .can_run = [] { return true; },
    .locked_status = [] { return 1; },
    .start = [] { step("start"); },
    .end_status = [](bool) { return 0; },
    .welcome =
        [] {
            step("welcome");
            if (script->welcome_cancelled) exit_installer(0);
        },
    .action_up_front = [] { return script->action_up_front; },
    .nothing_to_do =
        [](int action) {
            step(std::string("nothing to do: ") + action_name(action));
            exit_installer(4);
        },
    .newer_installed =
        [](const std::string& installed) { step("newer installed: " + installed); },
    .choose_action =
        [] {
            step("choose action");
            if (script->choice == 0) exit_installer(0);
            return script->choice;
        },
    .checking = [](bool) {},
    .requirements_met = [] { step("requirements met"); },
    .xserver =
        [](int present, int action) {
            step("xserver " + std::to_string(present) + " " + action_name(action));
            if (present && script->xserver_refused) exit_installer(0);
        },
    .no_packages_needed = [] { step("no packages needed"); },
    .install_packages =
        [](const std::string& list) {
            step("install packages: " + list);
            if (script->packages_refused) exit_installer(0);
        },
    .progress = [](companion_state*) {},
    .lock_wait = [] { return 0; },
    .busy =
        [](int attempt, const std::optional<pm_state>&) {
            // Tested before the step is written: the last attempt is recorded as "busy exhausted",
            // not as "busy" with its number, and uses up none of the agreed retries.
            if (attempt >= PM_MAX_ATTEMPTS) {
                step("busy exhausted");
                exit_installer(script->busy_exhausted_ends ? 5 : 1);
            }
            step("busy " + std::to_string(attempt));
            // With busy_retries 2, the first two questions return and the third ends the run; with
            // 0 the first one does. A negative value stops at the first test and leaves the
            // counter alone.
            if (script->busy_retries >= 0 && busy_asked++ >= script->busy_retries)
                exit_installer(0);
        },
    .packages_blocked =
        [](const package_state_report& report) {
            step("blocked: " + report.text);
            exit_installer(report.restart_needed ? 3 : 1);
        },
    .operation_start = [](int action) { step(std::string("operation ") + action_name(action)); },
    .operation_end = [](int action) { step(std::string("operation end ") + action_name(action)); },
    .recommend = [](const std::string& list) { step("recommend: " + list); },
    .completion =
        [](int action, int reboot_offer) {
            step(std::string("completion ") + action_name(action) + " " +
                 std::to_string(reboot_offer));
            return script->completion;
        },
};

// Sets up the run's globals, plays the flow and leaves the process without returning into
// play_flow(), whose remaining code is for the parent. A run ended by a callback does not get past
// run_installation().
[[noreturn]] void play_in_child(const FlowScript& given, const TempDir& dir, int fd) {
    script = &given;
    steps_fd = fd;
    int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (err >= 0) dup2(err, STDERR_FILENO);
    // Must be set before the first command, since shell() dereferences log_path on each call.
    log_path = dir / "log";
    component_name = DEFAULT_COMPONENT_NAME;
    tree_dir = dir / "tree";
    installed_tree = tree_dir;
    if (given.installed) {
        write_file(dir / "tree/install", "#!/bin/sh\n", 0755);
        if (!given.version.empty()) write_file(dir / "tree/VERSION", given.version + "\n");
    }
    run_commands_through(shell);
    bool reboot = run_installation(SCRIPTED);
    // The last line tells play_flow() that the flow came back by itself; a run ended by
    // exit_installer() lacks it.
    step(reboot ? "returned: reboot" : "returned");
    // _exit() skips the exit handlers inherited from the test process, but also the flushing of
    // stdio, so that is done by hand first.
    std::fflush(nullptr);
    _exit(0);
}

}  // namespace

FlowPlay play_flow(const FlowScript& given) {
    TempDir dir("qvx-flow");
    std::filesystem::create_directories(dir / "tree");
    FlowPlay play;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return play;
    // Output still buffered at the fork would be copied into the child and printed a second time
    // by its flush.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        play_in_child(given, dir, fds[1]);
    }
    // While the parent held its own write end open, read() would not report the end of the pipe
    // and the loop below would hang.
    close(fds[1]);
    std::string text;
    char buffer[4096];
    // The pipe is drained before waitpid(): a child with more steps than the pipe holds would
    // block in write() while the parent waited for it.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    // After a failed fork or a death by signal the status stays -1.
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        play.status = WEXITSTATUS(status);
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
        play.steps.push_back(text.substr(start, end - start));
    // The closing marker becomes the two flags and is taken off, so steps holds only what the run
    // did.
    if (!play.steps.empty() && play.steps.back().rfind("returned", 0) == 0) {
        play.returned = true;
        play.reboot = play.steps.back() == "returned: reboot";
        play.steps.pop_back();
    }
    play.err = read_file(dir / "err");
    play.log = read_file(dir / "log");
    return play;
}

}  // namespace rig
