// Running other programs from a test: a program with a clean environment, its output
// collected and its exit status read; a piece of the test run in a child process of
// its own; a command line that runs a program as an ordinary user; and the quoting
// of a word for sh.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace rig {

struct CommandOptions {
    // The clean environment's PATH; HOME is / and LANG C.UTF-8, and the sanitizers'
    // options and QVX_ROOTS_CACHE pass through from the test's own environment.
    std::string path = "/usr/sbin:/usr/bin:/sbin:/bin";
    std::vector<std::pair<std::string, std::string>> env;  // set over those
    std::string cwd;                                       // empty: the test's own
    bool separate_err = false;             // standard error into `err` instead of `out`
    bool new_session = false;              // a session of its own: no controlling terminal at all
    std::chrono::milliseconds timeout{0};  // killed after it; 0: waited for however long
};

struct CommandResult {
    int status = -1;         // exit status, -1 when it did not end normally or start
    bool timed_out = false;  // killed when its time was up
    std::string out;         // standard output (with standard error unless kept apart)
    std::string err;         // standard error, when kept apart
};

// Runs argv (argv[0] a path) with standard input from /dev/null and collects its
// output up to its end (what a process it left behind writes later is not waited for).
CommandResult run_command(const std::vector<std::string>& argv, const CommandOptions& options = {});

// Runs `body` in a forked child that ends with the body's result (125 when it throws,
// so that the child never goes on running the other tests); returns the child's wait
// status, -1 when there was no child.
int run_in_child(const std::function<int()>& body);

// The ordinary user (nobody) that a test run by root starts a program as.
inline constexpr int NOBODY = 65534;
// Why a test that starts a program as another user does not run otherwise.
inline constexpr const char* kOtherUserNeedsRoot =
    "running the installer as another user needs root";

// A command line that runs `argv` as NOBODY, without groups, its standard error into
// `err_file` (for RunOptions::argv: the terminal stays its standard input and output).
std::vector<std::string> as_ordinary_user(const std::vector<std::string>& argv,
                                          const std::string& err_file);

// A word for sh, quoted so that no byte of it is special.
std::string sh_quote(const std::string& word);

}  // namespace rig
