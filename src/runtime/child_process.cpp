// The child process of one command: the spawn (process group, standard streams,
// signal mask and dispositions, environment), the check for its end, and the wait
// that collects, logs and decodes its status.
#include "runtime/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/install_log.hpp"
#include "runtime/script_environment.hpp"
#include "runtime/signals.hpp"

namespace {

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// The environment a command runs with: the installer's own with a fixed PATH and
// without what changes how a shell or the loader behaves.
char* const* command_environment() { return script_environment(); }

}  // namespace

// Starts "/bin/sh -c command" as popen would, but in a process group of its own, so
// that neither the terminal's hangup nor its keys reach it, with standard input from
// /dev/null and standard error on a pipe of its own.
bool start_command(const std::string& command, running_command& child) {
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The command gets the signal mask and dispositions the installer started with.
    sigset_t mask;
    sigset_t defaults;
    short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF;
    if (signals_child_setup(&mask, &defaults)) {
        posix_spawnattr_setsigmask(&attributes, &mask);
        flags |= POSIX_SPAWN_SETSIGMASK;
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, flags);

    std::string line = command;
    char sh[] = "sh";
    char dash_c[] = "-c";
    char* argv[] = {sh, dash_c, line.data(), nullptr};
    int error =
        posix_spawn(&child.pid, "/bin/sh", &actions, &attributes, argv, command_environment());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(out[1]);
    close(err[1]);
    if (error != 0) {
        close(out[0]);
        close(err[0]);
        return false;
    }
    child.out = out[0];
    child.err = err[0];
    child.exit_fd = static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0));
    return true;
}

bool has_exited(const running_command& child) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno != EINTR;  // no such child: collected elsewhere
    return info.si_pid == child.pid;
}

int finish_command(running_command& child, const std::string& command) {
    close_fd(child.out);
    close_fd(child.err);
    close_fd(child.exit_fd);
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(child.pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited < 0) {
        log_write("error in pclose(%s)\n", command.c_str());
        return -1;
    }
    if (WIFEXITED(status)) {
        int code = WEXITSTATUS(status);
        log_write("execCmd: %s [%d]\n", command.c_str(), code);
        return code;
    }
    if (WIFSIGNALED(status)) {
        log_write("command %s got signal %d\n", command.c_str(), WTERMSIG(status));
        return -1;
    }
    log_write("execCmd: %s\n", command.c_str());
    return -1;
}

void wait_for_process_group(pid_t group) {
    constexpr int CHECK_MS = 100;
    constexpr int GRACE_CHECKS = 100;  // 10 s
    for (int checks = 0; kill(-group, 0) == 0 || errno != ESRCH; ++checks) {
        if (checks == GRACE_CHECKS) {
            log_write("The stopped command's process group is still running: sending SIGTERM.\n");
            kill(-group, SIGTERM);
        }
        pollfd wake{signal_wake_fd(), POLLIN, 0};
        if (poll(&wake, wake.fd >= 0 ? 1 : 0, CHECK_MS) > 0) {
            log_write("The stopped command's process group was not waited for to its end.\n");
            return;
        }
    }
    log_write("The stopped command's process group has ended.\n");
}
