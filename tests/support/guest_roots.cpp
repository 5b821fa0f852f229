#include "support/guest_roots.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace rig {

CommandResult run_command(const std::vector<std::string>& argv, const std::string& path) {
    CommandResult r;
    if (argv.empty()) return r;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return r;
    std::vector<std::string> env = {"PATH=" + path, "HOME=/", "LANG=C.UTF-8"};
    // Where the roots are cached may be chosen for the whole test run.
    if (const char* cache = std::getenv("QVX_ROOTS_CACHE"))
        env.push_back(std::string("QVX_ROOTS_CACHE=") + cache);
    std::vector<std::string> args = argv;
    std::vector<char*> a, e;
    for (auto& s : args) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) return r;
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::execve(a[0], a.data(), e.data());
        _exit(127);
    }
    ::close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string cached_root(const std::string& name, std::string& error) {
    CommandResult r = run_command({roots_tool(), "ensure", name});
    // The path is the last line; what comes before is the build's progress.
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    std::string last = out.substr(out.rfind('\n') + 1);
    if (r.status != 0 || last.empty() || last[0] != '/') {
        error =
            "tools/roots ensure " + name + " failed (" + std::to_string(r.status) + "): " + r.out;
        return "";
    }
    return last;
}

std::string roots_tool() { return QVX_ROOTS_TOOL; }

}  // namespace rig
