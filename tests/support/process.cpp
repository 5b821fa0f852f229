#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace rig {

namespace {

std::vector<std::string> clean_environment(const CommandOptions& options) {
    std::vector<std::string> env = {"PATH=" + options.path, "HOME=/", "LANG=C.UTF-8"};
    // A sanitizer's report must still end a helper program with the test run's
    // status, and where the roots are cached may be chosen for the whole run.
    for (const char* name :
         {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "QVX_ROOTS_CACHE"}) {
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    // A variable named in the options takes the place of the one above: with two
    // entries of one name, getenv would find the first.
    for (const auto& [name, value] : options.env) {
        const std::string prefix = name + "=";
        auto same = std::find_if(env.begin(), env.end(),
                                 [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
        if (same != env.end())
            *same = prefix + value;
        else
            env.push_back(prefix + value);
    }
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Appends what `fd` holds now; false at its end (or on an error).
bool drain(int fd, std::string& to) {
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            to.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
}

}  // namespace

CommandResult run_command(const std::vector<std::string>& argv, const CommandOptions& options) {
    CommandResult r;
    if (argv.empty()) return r;
    int out[2];
    int err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0) return r;
    if (options.separate_err && ::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return r;
    }
    // Everything the child needs is made before the fork: after it, the child of a
    // test with threads may only make system calls.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = clean_environment(options);
    std::vector<char*> a = pointers(args);
    std::vector<char*> e = pointers(env);
    const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
    pid_t pid = ::fork();
    if (pid == 0) {
        if (options.new_session) ::setsid();
        int in = ::open("/dev/null", O_RDONLY);
        if (in < 0 || ::dup2(in, 0) < 0) _exit(127);
        // dup2 clears the close-on-exec flag; the pipes' own ends close at exec.
        if (::dup2(out[1], 1) < 0 || ::dup2(err[1] >= 0 ? err[1] : out[1], 2) < 0) _exit(127);
        if (cwd != nullptr && ::chdir(cwd) != 0) _exit(127);
        ::execve(a[0], a.data(), e.data());
        _exit(127);
    }
    ::close(out[1]);
    if (err[1] >= 0) ::close(err[1]);
    if (pid < 0) {
        ::close(out[0]);
        if (err[0] >= 0) ::close(err[0]);
        return r;
    }
    // The reading ends do not block, so that one quiet stream never holds up the other.
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    if (err[0] >= 0) ::fcntl(err[0], F_SETFL, O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    bool out_open = true;
    bool err_open = err[0] >= 0;
    int status = 0;
    for (;;) {
        // A stream at its end is left out (a negative descriptor), or poll would not wait.
        pollfd fds[2] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}};
        ::poll(fds, 2, 20);
        if (out_open) out_open = drain(out[0], r.out);
        if (err_open) err_open = drain(err[0], r.err);
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // Whatever it wrote is in the pipes now.
            drain(out[0], r.out);
            if (err[0] >= 0) drain(err[0], r.err);
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (options.timeout.count() > 0 && std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            r.timed_out = true;
            break;
        }
    }
    ::close(out[0]);
    if (err[0] >= 0) ::close(err[0]);
    return r;
}

int run_in_child(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int result = 125;
        try {
            result = body();
        } catch (...) {
        }
        _exit(result);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

std::vector<std::string> as_ordinary_user(const std::vector<std::string>& argv,
                                          const std::string& err_file) {
    const std::string id = std::to_string(NOBODY);
    std::vector<std::string> line = {"/bin/sh", "-c",
                                     "exec /usr/bin/setpriv --reuid=" + id + " --regid=" + id +
                                         " --clear-groups \"$@\" 2>\"$0\"",
                                     err_file};
    line.insert(line.end(), argv.begin(), argv.end());
    return line;
}

std::string sh_quote(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

}  // namespace rig
