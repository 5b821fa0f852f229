#include "runtime/command_runner.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "runtime/install_log.hpp"
#include "runtime/run_settings.hpp"
#include "support/log_reader.hpp"
#include "support/process.hpp"
#include "support/sanitizer.hpp"
#include "support/temp_dir.hpp"

namespace {

using rig::log_holds;
using rig::read_file;
using rig::run_in_child;
using rig::write_file;

constexpr std::size_t BLOCK = 4095;
constexpr const char* DEFAULT_COMPANION_TEXT = "Please wait while downloading is in progress";

struct CommandRunner : testing::Test {
    rig::TempDir dir{"qvx-runtime"};
    std::string log = dir / "install.log";
    void SetUp() override { log_path = log; }
    void TearDown() override { log_path.reset(); }
    std::string logged() const { return read_file(log); }
};

void touch(const std::string& path) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
}

// A shell loop that waits (at most about five seconds) for `path` to exist.
std::string wait_for_file(const std::string& path) {
    return "i=0; while [ ! -e '" + path +
           "' ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done; ";
}

// Bytes without NUL and without a period of 4095, so that a block out of place shows.
std::string output_bytes(std::size_t size) {
    std::string bytes(size, ' ');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 31 + i / 97) % 26);
    return bytes;
}

std::vector<std::string> blocks_of(const std::string& output) {
    std::vector<std::string> blocks;
    for (std::size_t at = 0; at < output.size(); at += BLOCK)
        blocks.push_back(output.substr(at, BLOCK));
    return blocks;
}

// Leaves the process `extra` bytes of address space beyond what it maps now.
bool limit_address_space(std::size_t extra) {
    std::size_t pages = 0;
    std::istringstream(read_file("/proc/self/statm")) >> pages;
    if (pages == 0) return false;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0) return false;
    limit.rlim_cur = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + extra;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

// ---- status ------------------------------------------------------------------------

struct StatusCase {
    std::string command;
    int result;
    std::vector<std::string> entries;
};

class CommandRunnerStatus : public CommandRunner, public testing::WithParamInterface<StatusCase> {};

TEST_P(CommandRunnerStatus, LogsTheOutputAndTheStatusAndReturnsTheExitCode) {
    const StatusCase& c = GetParam();
    EXPECT_EQ(run_command_status(c.command), c.result);
    EXPECT_TRUE(log_holds(logged(), c.entries));
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, CommandRunnerStatus,
    testing::Values(
        StatusCase{"true", 0, {"execCmd: true [0]\n"}},
        StatusCase{"echo out; exit 3", 3, {"out\n", "execCmd: echo out; exit 3 [3]\n"}},
        StatusCase{"exit 255", 255, {"execCmd: exit 255 [255]\n"}},
        StatusCase{"printf 'no newline'", 0, {"no newline", "execCmd: printf 'no newline' [0]\n"}},
        StatusCase{"qvx-no-such-command 2>/dev/null",
                   127,
                   {"execCmd: qvx-no-such-command 2>/dev/null [127]\n"}},
        StatusCase{"echo before; kill -9 $$",
                   -1,
                   {"before\n", "command echo before; kill -9 $$ got signal 9\n"}},
        StatusCase{"kill -TERM $$", -1, {"command kill -TERM $$ got signal 15\n"}},
        // Command lines and output are text, never formats.
        StatusCase{"echo '%s %d %n'", 0, {"%s %d %n\n", "execCmd: echo '%s %d %n' [0]\n"}},
        // Standard error goes to the log, never to the terminal.
        StatusCase{"echo err >&2", 0, {"err\n", "execCmd: echo err >&2 [0]\n"}},
        // A line of standard error written in pieces is one entry.
        StatusCase{"printf 'one ' >&2; sleep 0.1; echo line >&2; echo two >&2",
                   0,
                   {"one line\n", "two\n",
                    "execCmd: printf 'one ' >&2; sleep 0.1; echo line >&2; echo two >&2 [0]\n"}}));

TEST_F(CommandRunner, ReportsACommandThatCannotStart) {
    int status = run_in_child([] {
        // One free descriptor: enough for a log entry, not for the pipe.
        rlimit limit{64, 64};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 90;
        std::vector<int> fds;
        for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) fds.push_back(fd);
        if (fds.empty()) return 91;
        close(fds.back());
        std::optional<std::string> capture = "kept";
        int result = run_command("echo never", &capture, nullptr, nullptr);
        return (result == -1 ? 0 : 1) | (capture == "kept" ? 0 : 2);
    });
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: result not -1, 2: capture touched";
    EXPECT_TRUE(log_holds(logged(), {"Error on popen(echo never)\n"}));
}

TEST_F(CommandRunner, ReportsAStatusThatCannotBeCollected) {
    // With SIGCHLD ignored the kernel reaps the command by itself, so pclose finds no
    // child to wait for.
    struct sigaction ignore {};
    struct sigaction saved {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &ignore, &saved);
    int result = run_command_status("echo out");
    sigaction(SIGCHLD, &saved, nullptr);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(log_holds(logged(), {"out\n", "error in pclose(echo out)\n"}));
}

// ---- blocks and capture ------------------------------------------------------------

class CommandRunnerBlocks : public CommandRunner,
                            public testing::WithParamInterface<std::size_t> {};

TEST_P(CommandRunnerBlocks, LogsTheOutputInBlocksAndCapturesItWhole) {
    std::string output = output_bytes(GetParam());
    write_file(dir / "output", output);
    std::string command = "cat '" + (dir / "output") + "'";
    std::optional<std::string> capture;

    EXPECT_EQ(run_command_output(command, &capture), 0);

    std::vector<std::string> entries = blocks_of(output);
    entries.push_back("execCmd: " + command + " [0]\n");
    EXPECT_TRUE(log_holds(logged(), entries));
    EXPECT_EQ(capture, output);
}

// One byte, one block exactly (the read after it brings nothing and logs nothing),
// one byte more, and 10,000 bytes (4095, 4095 and 1810).
INSTANTIATE_TEST_SUITE_P(Sizes, CommandRunnerBlocks, testing::Values(1, 4095, 4096, 10000));

TEST_F(CommandRunner, LeavesTheCaptureAsItWasWhenTheCommandPrintsNothing) {
    std::optional<std::string> none;
    EXPECT_EQ(run_command_output("exit 4", &none), 4);
    EXPECT_FALSE(none.has_value());

    std::optional<std::string> earlier = "an earlier call's text";
    EXPECT_EQ(run_command_output("true", &earlier), 0);
    EXPECT_EQ(earlier, "an earlier call's text");

    EXPECT_TRUE(log_holds(logged(), {"execCmd: exit 4 [4]\n", "execCmd: true [0]\n"}));
}

TEST_F(CommandRunner, ReplacesAnEarlierCaptureWhenTheCommandPrints) {
    std::optional<std::string> capture = "an earlier call's longer text";
    EXPECT_EQ(run_command_output("printf new", &capture), 0);
    EXPECT_EQ(capture, "new");
}

TEST_F(CommandRunner, EndsTheCaptureAtTheFirstNulByteAndLogsEveryByte) {
    std::string first_block = std::string("ab\0cd", 5) + std::string(BLOCK - 5, 'p');
    std::string second_block("ef\0gh\n", 6);
    write_file(dir / "output", first_block + second_block);
    write_file(dir / "nul-first", std::string("\0zz", 3));
    std::string command = "cat '" + (dir / "output") + "'";
    std::string nul_first = "cat '" + (dir / "nul-first") + "'";

    std::optional<std::string> capture = "earlier";
    EXPECT_EQ(run_command_output(command, &capture), 0);
    EXPECT_EQ(capture, "ab");
    // Output that begins with NUL still replaces the capture, with an empty text.
    EXPECT_EQ(run_command_output(nul_first, &capture), 0);
    EXPECT_EQ(capture, "");

    // The log keeps the bytes after a NUL, the NUL itself included.
    EXPECT_TRUE(log_holds(logged(), {first_block, second_block, "execCmd: " + command + " [0]\n",
                                     std::string("\0zz", 3), "execCmd: " + nul_first + " [0]\n"}));
}

TEST_F(CommandRunner, KeepsWhatItCapturedAndLogsEverythingWhenTheCaptureCannotGrow) {
    if (QVX_UNDER_SANITIZER) GTEST_SKIP() << "sanitizers reserve more address space than the limit";
    constexpr std::size_t OUTPUT = 32u << 20;
    constexpr std::size_t HEADROOM = 8u << 20;
    std::string command = "head -c " + std::to_string(OUTPUT) + " /dev/zero | tr '\\0' x";
    int status = run_in_child([&] {
        if (!limit_address_space(HEADROOM)) return 90;
        std::optional<std::string> capture;
        if (run_command_output(command, &capture) != 0) return 91;
        if (!capture || capture->empty()) return 92;
        if (capture->size() >= OUTPUT) return 93;  // the limit did not bite
        if (capture->find_first_not_of('x') != std::string::npos) return 94;
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "the runner died, status " << status;
    ASSERT_EQ(WEXITSTATUS(status), 0);

    std::vector<std::string> entries = blocks_of(std::string(OUTPUT, 'x'));
    entries.push_back("execCmd: " + command + " [0]\n");
    EXPECT_TRUE(log_holds(logged(), entries));
}

// ---- the command's surroundings ------------------------------------------------------

TEST_F(CommandRunner, CapturesStandardOutputAloneAndLogsStandardError) {
    std::optional<std::string> capture;
    const std::string command = "echo out; printf '\\033]0;title\\007\\033[2J' >&2; echo more";
    EXPECT_EQ(run_command_output(command, &capture), 0);
    EXPECT_EQ(capture, "out\nmore\n");
    // Standard error is logged as it comes, ahead of the block of standard output that
    // is logged when the output ends.
    EXPECT_TRUE(log_holds(
        logged(), {"\033]0;title\007\033[2J", "out\nmore\n", "execCmd: " + command + " [0]\n"}));
}

TEST_F(CommandRunner, RunsTheCommandInItsOwnProcessGroupWithInputFromDevNull) {
    std::optional<std::string> capture;
    // The shell's process group (field 5 of its stat) is its own pid; `cat` ends at
    // once on the empty input.
    EXPECT_EQ(run_command_output(
                  "echo $$; cut -d' ' -f5 /proc/$$/stat; readlink /proc/$$/fd/0; cat", &capture),
              0);
    ASSERT_TRUE(capture.has_value());
    std::istringstream lines(*capture);
    std::string pid, group, input;
    lines >> pid >> group >> input;
    EXPECT_EQ(pid, group);
    EXPECT_NE(group, std::to_string(getpgrp()));
    EXPECT_EQ(input, "/dev/null");
}

TEST_F(CommandRunner, EndsWhenTheCommandExitsThoughAChildHoldsItsOutput) {
    std::optional<std::string> capture;
    const std::string command = "sleep 60 & echo $!; exit 5";
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run_command_output(command, &capture), 5);
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(capture.has_value());
    pid_t left = static_cast<pid_t>(std::stoi(*capture));
    EXPECT_EQ(kill(left, 0), 0) << "the process left behind was not left alone";
    kill(left, SIGKILL);
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_TRUE(log_holds(logged(), {*capture, "execCmd: " + command + " [5]\n"}));
}

// A signal that interrupts the wait for output (a terminal resize does) ends neither
// the output nor the command: the status and the whole output are the command's.
TEST_F(CommandRunner, AnInterruptedReadDoesNotEndTheOutput) {
    struct sigaction interrupting {};
    struct sigaction saved {};
    interrupting.sa_handler = [](int) {};  // no SA_RESTART: every wait is interrupted
    sigaction(SIGWINCH, &interrupting, &saved);
    const pthread_t runner = pthread_self();
    std::atomic<bool> done{false};
    std::thread resizer([&] {
        while (!done) {
            pthread_kill(runner, SIGWINCH);
            usleep(20000);
        }
    });
    std::optional<std::string> capture;
    const std::string command = "echo first; sleep 0.5; echo second";
    int result = run_command_output(command, &capture);
    done = true;
    resizer.join();
    sigaction(SIGWINCH, &saved, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(capture, "first\nsecond\n");
    EXPECT_TRUE(log_holds(logged(), {"first\nsecond\n", "execCmd: " + command + " [0]\n"}));
}

// ---- companion ---------------------------------------------------------------------

// What the recording companion saw; read by the test after the runner returned (the
// join orders it).
struct CompanionRecord {
    int calls = 0;
    std::string text;
    bool running_at_start = false;
    bool output_logged_when_stopped = false;
    bool status_logged_when_stopped = false;
    std::atomic<bool> returned{false};
};
CompanionRecord record;
std::string release_path;   // created by the companion once it runs; empty: none
std::string companion_log;  // the log the companion looks at when the output ended

void reset_record() {
    record.calls = 0;
    record.text.clear();
    record.running_at_start = false;
    record.output_logged_when_stopped = false;
    record.status_logged_when_stopped = false;
    record.returned = false;
    release_path.clear();
}

void recording_companion(companion_state* state) {
    ++record.calls;
    record.text = state->text;
    record.running_at_start = state->running == 1;
    if (!release_path.empty()) touch(release_path);
    while (state->running == 1) usleep(5000);
    std::string log = read_file(companion_log);
    record.output_logged_when_stopped = log.find(": released\n") != std::string::npos;
    record.status_logged_when_stopped = log.find("execCmd") != std::string::npos;
    usleep(50000);  // a slow last drawing: the runner must still wait for it
    record.returned = true;
}

TEST_F(CommandRunner, CompanionRunsWhileTheOutputLastsAndHasEndedWhenTheRunnerReturns) {
    reset_record();
    companion_log = log;
    release_path = dir / "release";
    // The command cannot finish before the companion runs: it waits for its file.
    std::string command = wait_for_file(release_path) + "echo released";
    std::optional<std::string> capture;

    int result = run_command(command, &capture, recording_companion, nullptr);

    EXPECT_TRUE(record.returned) << "the runner returned before its companion";
    EXPECT_EQ(record.calls, 1);
    EXPECT_TRUE(record.running_at_start);
    EXPECT_EQ(record.text, DEFAULT_COMPANION_TEXT);
    EXPECT_TRUE(record.output_logged_when_stopped) << "running was cleared before the output ended";
    EXPECT_FALSE(record.status_logged_when_stopped) << "the status was collected before the join";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(capture, "released\n");
    EXPECT_TRUE(log_holds(logged(), {"released\n", "execCmd: " + command + " [0]\n"}));
}

struct TextCase {
    std::optional<std::string> given;
    std::string received;
};

class CommandRunnerCompanionText : public CommandRunner,
                                   public testing::WithParamInterface<TextCase> {};

TEST_P(CommandRunnerCompanionText, CompanionGetsItsTextCutTo4095Bytes) {
    reset_record();
    companion_log = log;
    const TextCase& c = GetParam();
    EXPECT_EQ(
        run_command("true", nullptr, recording_companion, c.given ? c.given->c_str() : nullptr), 0);
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.text, c.received);
}

INSTANTIATE_TEST_SUITE_P(Texts, CommandRunnerCompanionText,
                         testing::Values(TextCase{std::nullopt, DEFAULT_COMPANION_TEXT},
                                         TextCase{"Installing packages", "Installing packages"},
                                         TextCase{"", ""},
                                         TextCase{std::string(4095, 't'), std::string(4095, 't')},
                                         TextCase{std::string(4096, 't'), std::string(4095, 't')},
                                         TextCase{std::string(5000, 't'), std::string(4095, 't')}));

TEST_F(CommandRunner, GoesOnWithoutTheCompanionWhenItsThreadCannotStart) {
    if (QVX_UNDER_SANITIZER) GTEST_SKIP() << "sanitizers reserve more address space than the limit";
    const std::string command = "echo out; exit 7";
    int status = run_in_child([&] {
        reset_record();
        // Room for the pipe, the shell and the log, not for a thread's stack. The
        // default stack is made larger than any that glibc keeps cached from the
        // threads of earlier tests, so the thread needs a new mapping.
        pthread_attr_t defaults;
        pthread_attr_init(&defaults);
        pthread_attr_setstacksize(&defaults, 64u << 20);
        if (pthread_setattr_default_np(&defaults) != 0) return 89;
        pthread_attr_destroy(&defaults);
        if (!limit_address_space(8u << 20)) return 90;
        int result = run_command(command, nullptr, recording_companion, nullptr);
        return record.calls == 0 ? result : 91;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_TRUE(
        log_holds(logged(), {"can't start thread: " + std::string(std::strerror(EAGAIN)) + "\n",
                             "out\n", "execCmd: " + command + " [7]\n"}));

    // The same command with its companion gives the same result.
    reset_record();
    companion_log = log;
    EXPECT_EQ(run_command(command, nullptr, recording_companion, nullptr), 7);
    EXPECT_EQ(record.calls, 1);
}

// ---- a read error that persists ----------------------------------------------------

pid_t runner_tid = 0;
std::string folder_path;
std::string printed_path;
std::atomic<bool> pipe_broken{false};
std::atomic<bool> watchdog_fired{false};

std::string link_target(const std::string& path) {
    char target[64];
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// The runner's end of the pipe that the command writes its standard output to, or -1.
int command_output_pipe() {
    pid_t child = 0;
    std::istringstream(read_file("/proc/self/task/" + std::to_string(runner_tid) + "/children")) >>
        child;
    if (child == 0) return -1;
    std::string pipe = link_target("/proc/" + std::to_string(child) + "/fd/1");
    if (pipe.rfind("pipe:", 0) != 0) return -1;
    for (int fd = 3; fd < 1024; ++fd) {
        if (link_target("/proc/self/fd/" + std::to_string(fd)) == pipe) return fd;
    }
    return -1;
}

// Once the runner holds the command's first output in its block (the command said so
// and the pipe is empty), puts a folder in the pipe's place: every read from then on
// fails with EISDIR, so the output never reaches its end.
void breaking_companion(companion_state* state) {
    int fd = -1;
    for (int tries = 0; tries < 1000; ++tries) {
        int available = -1;
        if (fd < 0) fd = command_output_pipe();
        if (fd >= 0 && access(printed_path.c_str(), F_OK) == 0 &&
            ioctl(fd, FIONREAD, &available) == 0 && available == 0)
            break;
        usleep(5000);
    }
    if (fd >= 0) {
        int folder = open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        pipe_broken = folder >= 0 && dup2(folder, fd) == fd;
        close(folder);
    }
    touch(release_path);
    // A runner that reads on and on is let go after five seconds: the descriptor then
    // reads as an empty file.
    for (int waited = 0; state->running == 1; ++waited) {
        if (waited == 1000) {
            watchdog_fired = true;
            int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
            dup2(null, fd);
            close(null);
        }
        usleep(5000);
    }
}

TEST_F(CommandRunner, LeavesTheOutputWhenAReadErrorPersists) {
    runner_tid = gettid();
    folder_path = dir.path();
    release_path = dir / "release";
    printed_path = dir / "printed";
    pipe_broken = false;
    watchdog_fired = false;
    std::string command =
        "printf def; : >'" + printed_path + "'; " + wait_for_file(release_path) + "printf ghi";
    std::optional<std::string> capture;

    int result = run_command(command, &capture, breaking_companion, nullptr);

    ASSERT_TRUE(pipe_broken) << "the command's pipe was never found";
    EXPECT_FALSE(watchdog_fired) << "the runner kept reading a stream that only fails";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(capture, "def");
    // The read that failed first found "def" in the block and logged it; the next one
    // brought nothing and ended the output, unless the command's exit ended it first.
    std::string error = "error in reading output of command " + command + "\n";
    std::string status = "execCmd: " + command + " [0]\n";
    EXPECT_TRUE(log_holds(logged(), {"def", error, error, status}) ||
                log_holds(logged(), {"def", error, status}))
        << log_holds(logged(), {"def", error, error, status}).message();
}

// ---- a stopped status --------------------------------------------------------------

// pclose waits without WUNTRACED, so a stopped command is reported to it only while
// a thread of this process traces the command. The tracer seizes the shell, lets it
// stop itself, and kills and reaps it once the runner has returned.
TEST_F(CommandRunner, ReportsAStoppedCommand) {
    pid_t main_tid = gettid();
    std::string seized = dir / "seized", refused = dir / "refused";
    std::atomic<bool> runner_returned{false};
    std::atomic<int> tracee{0};
    std::thread tracer([&] {
        pid_t pid = 0;
        for (int tries = 0; tries < 1000 && pid == 0; ++tries) {
            std::istringstream(
                read_file("/proc/self/task/" + std::to_string(main_tid) + "/children")) >>
                pid;
            if (pid != 0 && read_file("/proc/" + std::to_string(pid) + "/comm") != "sh\n") pid = 0;
            if (pid == 0) usleep(2000);
        }
        if (pid == 0 || ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0) {
            touch(refused);
            return;
        }
        tracee = pid;
        touch(seized);
        while (!runner_returned) usleep(2000);
        kill(pid, SIGKILL);
        int status;
        waitpid(pid, &status, 0);
    });
    // Only builtins after the output is closed: a child's SIGCHLD would stop the traced
    // shell too, with nobody to resume it.
    std::string command = "exec >&- 2>&-; i=0; while [ ! -e '" + seized + "' ] && [ ! -e '" +
                          refused + "' ] && [ $i -lt 3000000 ]; do i=$((i+1)); done; [ -e '" +
                          seized + "' ] && kill -STOP $$";
    int result = run_command_status(command);
    runner_returned = true;
    tracer.join();
    if (tracee == 0) GTEST_SKIP() << "this system does not let a process trace its child";

    EXPECT_EQ(result, -1);
    EXPECT_TRUE(log_holds(logged(), {"execCmd: " + command + "\n"}));
}

// What `sh -c "printf %s WORD"` prints: the word as the shell reads it.
std::string through_shell(const std::string& word) {
    rig::CommandOptions options;
    options.separate_err = true;
    rig::CommandResult r = rig::run_command({"/bin/sh", "-c", "printf %s " + word}, options);
    return r.status == 0 ? r.out : "<sh failed: " + r.err + ">";
}

TEST(ShellWord, BuiltInSettingsStayAsTheyAre) {
    EXPECT_EQ(shell_word("gtools"), "gtools");
    EXPECT_EQ(shell_word("/var/log/quorvex-tools-install.log"),
              "/var/log/quorvex-tools-install.log");
}

TEST(ShellWord, AnythingElseReachesTheCommandAsOneLiteralWord) {
    for (const std::string value : {"two words", "it's", "$(echo x)", "a;b|c&d", "*", "~", ""}) {
        std::string word = shell_word(value);
        EXPECT_NE(word, value) << value;
        EXPECT_EQ(through_shell(word), value) << word;
    }
}

}  // namespace
