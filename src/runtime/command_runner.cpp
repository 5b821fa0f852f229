// The command runner: runs a shell command line in a process group of its own, copies
// its standard output into the install log in blocks and its standard error as it
// comes, hands the standard output to the caller when asked, keeps an optional
// companion thread (the spinner) going while the output lasts, and decodes the
// command's status; and quotes the words that callers build command lines from. What
// an exit code means is left to the caller.
#include "runtime/command_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "common/i18n.hpp"
#include "runtime/exit_path.hpp"
#include "runtime/install_log.hpp"
#include "runtime/script_environment.hpp"
#include "runtime/signals.hpp"

namespace {

// One block of standard output holds at most BLOCK_SIZE - 1 bytes, as it always has.
constexpr std::size_t BLOCK_SIZE = 4096;
// Without a process descriptor the runner looks for the command's end this often.
constexpr int EXIT_CHECK_MS = 100;

struct companion_launch {
    companion_routine routine;
    companion_state* state;
};

void* companion_main(void* arg) {
    auto* launch = static_cast<companion_launch*>(arg);
    launch->routine(launch->state);
    return nullptr;
}

// The companion thread of one command, stopped at most once.
struct companion_run {
    companion_state state;
    companion_launch launch{nullptr, &state};
    pthread_t thread{};
    bool started = false;

    void stop() {
        state.running = 0;
        if (started) pthread_join(thread, nullptr);
        started = false;
    }
};

// Anonymous memory that grows with mremap: a grown capture is moved, never copied,
// and only the pages written are resident.
struct capture_region {
    char* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
    std::size_t released = 0;  // the first bytes whose pages were given back

    capture_region() = default;
    capture_region(const capture_region&) = delete;
    capture_region& operator=(const capture_region&) = delete;
    ~capture_region() {
        if (data != nullptr) munmap(data, capacity);
    }

    static std::size_t pages(std::size_t bytes) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        return (bytes + page - 1) / page * page;
    }

    bool reserve(std::size_t wanted) {
        wanted = pages(wanted);
        void* grown = data == nullptr ? mmap(nullptr, wanted, PROT_READ | PROT_WRITE,
                                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                      : mremap(data, capacity, wanted, MREMAP_MAYMOVE);
        if (grown == MAP_FAILED) return false;
        data = static_cast<char*>(grown);
        capacity = wanted;
        return true;
    }

    bool append(const char* bytes, std::size_t n) {
        if (n == 0) return true;
        if (size + n > capacity) {
            // Twice the room where the address space allows it, else just enough.
            const std::size_t needed = size + n;
            if (!reserve(std::max(needed, std::max<std::size_t>(2 * capacity, 1u << 16))) &&
                !reserve(needed))
                return false;
        }
        std::memcpy(data + size, bytes, n);
        size += n;
        return true;
    }

    // Gives back the memory of the first `bytes` bytes (whole pages only); the
    // mapping stays.
    void release_front(std::size_t bytes) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t whole = bytes / page * page;
        if (whole > released) madvise(data + released, whole - released, MADV_DONTNEED);
        released = std::max(released, whole);
    }

    // Drops everything after the first `bytes` bytes, mapping included.
    void truncate(std::size_t bytes) {
        const std::size_t kept = pages(bytes);
        if (kept < capacity) {
            munmap(data + kept, capacity - kept);
            capacity = kept;
            if (kept == 0) data = nullptr;
        }
        size = std::min(size, bytes);
    }
};

// The caller's capture while one command's output is read.
struct output_capture {
    std::optional<std::string>* target = nullptr;
    capture_region region;
    bool started = false;  // output came: it replaces what the caller had
    bool ended = false;    // a NUL byte was read, or memory ran out: capture no more
};

// Appends a block to the capture as text, that is up to its first NUL byte. When the
// capture cannot grow, it keeps what it holds and takes no more; the output is still
// logged in full.
void capture_block(output_capture& capture, const char* block, std::size_t n) {
    if (capture.target == nullptr || capture.ended) return;
    capture.started = true;
    std::size_t text_length = strnlen(block, n);
    if (!capture.region.append(block, text_length)) {
        capture.ended = true;
        return;
    }
    if (text_length < n) capture.ended = true;
}

// Moves the captured text into the caller's string. The region's pages are given back
// as they are copied, so the text is resident about once, not twice. Where the whole
// text no longer fits in memory, a shorter start of it is kept.
void hand_over(output_capture& capture) {
    if (capture.target == nullptr || !capture.started) return;
    constexpr std::size_t CHUNK = 1u << 20;
    capture_region& region = capture.region;
    for (std::size_t keep = region.size;; keep /= 2) {
        region.truncate(keep);
        try {
            std::string text;
            text.reserve(keep);
            for (std::size_t at = 0; at < keep; at += CHUNK) {
                const std::size_t n = std::min(CHUNK, keep - at);
                text.append(region.data + at, n);
                region.release_front(at + n);
            }
            *capture.target = std::move(text);
            return;
        } catch (const std::bad_alloc&) {
            if (keep == 0) return;
        }
    }
}

// A started command: its process, the reading ends of its two output pipes, and a
// descriptor that becomes readable when it exits (-1 where the kernel has none).
struct running_command {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
    int exit_fd = -1;
    // A stream is read no more once it has ended; its descriptor is closed only when
    // the command is done, after the companion thread has been joined.
    bool out_ended = false;
    bool err_ended = false;
};

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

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
        posix_spawn(&child.pid, "/bin/sh", &actions, &attributes, argv, script_environment());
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

// Whether the command has ended, without collecting its status.
bool has_exited(const running_command& child) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno != EINTR;  // no such child: collected elsewhere
    return info.si_pid == child.pid;
}

// Reads both output streams until they end or the command exits, whichever comes
// first; after the exit only what the pipes hold then is read.
class output_reader {
public:
    output_reader(running_command& child, const std::string& command, output_capture& capture,
                  companion_run& companion)
        : child_(child), command_(command), capture_(capture), companion_(companion) {}

    void run() {
        bool watch_signal = signal_wake_fd() >= 0 && !screen_is_down();
        while (!child_.out_ended || !child_.err_ended) {
            pollfd fds[4];
            nfds_t count = 0;
            const nfds_t none = 4;
            nfds_t out_at = none, err_at = none, exit_at = none, signal_at = none;
            if (!child_.out_ended) fds[out_at = count++] = {child_.out, POLLIN, 0};
            if (!child_.err_ended) fds[err_at = count++] = {child_.err, POLLIN, 0};
            if (child_.exit_fd >= 0) fds[exit_at = count++] = {child_.exit_fd, POLLIN, 0};
            if (watch_signal) fds[signal_at = count++] = {signal_wake_fd(), POLLIN, 0};

            // An interrupted wait (a resize, a signal) is simply waited again.
            int ready = poll(fds, count, child_.exit_fd >= 0 ? -1 : EXIT_CHECK_MS);
            if (ready < 0 && errno != EINTR) break;
            if (ready <= 0) {
                if (child_.exit_fd < 0 && has_exited(child_)) break;
                continue;
            }
            if (signal_at != none && fds[signal_at].revents != 0) {
                // The terminal and the console level go back at once; the command
                // goes on, and its output is logged to its end.
                companion_.stop();
                screen_teardown();
                watch_signal = false;
            }
            if (out_at != none && fds[out_at].revents != 0) read_out(SIZE_MAX);
            if (err_at != none && fds[err_at].revents != 0) read_err(SIZE_MAX);
            if (exit_at != none && fds[exit_at].revents != 0) break;
        }
        drain();
        flush_err();
        if (filled_ > 0) flush_out();
    }

private:
    // Logs the standard output block and hands it to the capture. Standard error that
    // came before, short of its newline, is logged first.
    void flush_out() {
        flush_err();
        capture_block(capture_, block_, filled_);
        log_write_bytes(block_, filled_);
        filled_ = 0;
    }

    void read_error(bool& ended, bool had_bytes) {
        log_write("error in reading output of command %s\n", command_.c_str());
        // A read that still brings bytes goes on; one that brings none ends the
        // stream, so that an error that persists neither spins nor grows the log.
        if (!had_bytes) ended = true;
    }

    // One read of standard output, of at most `limit` bytes; a block is logged once
    // it is full or the stream ends. Returns the bytes read.
    std::size_t read_out(std::size_t limit) {
        const std::size_t room = std::min(BLOCK_SIZE - 1 - filled_, limit);
        ssize_t n = read(child_.out, block_ + filled_, room);
        if (n > 0) {
            filled_ += static_cast<std::size_t>(n);
            if (filled_ == BLOCK_SIZE - 1) flush_out();
            return static_cast<std::size_t>(n);
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
        const bool had_bytes = filled_ > 0;
        if (had_bytes) flush_out();
        if (n == 0) {
            child_.out_ended = true;
            return 0;
        }
        read_error(child_.out_ended, had_bytes);
        return 0;
    }

    // One read of standard error, never captured. It is logged a line an entry (a
    // line longer than a block in blocks), however the command's writes split it.
    std::size_t read_err(std::size_t limit) {
        const std::size_t room = std::min(BLOCK_SIZE - 1 - err_filled_, limit);
        ssize_t n = read(child_.err, err_block_ + err_filled_, room);
        if (n > 0) {
            err_filled_ += static_cast<std::size_t>(n);
            flush_err_lines();
            return static_cast<std::size_t>(n);
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
        if (n == 0) {
            flush_err();
            child_.err_ended = true;
            return 0;
        }
        read_error(child_.err_ended, false);
        return 0;
    }

    void flush_err_lines() {
        std::size_t start = 0;
        for (std::size_t i = 0; i < err_filled_; ++i) {
            if (err_block_[i] != '\n') continue;
            log_write_bytes(err_block_ + start, i + 1 - start);
            start = i + 1;
        }
        if (start == 0 && err_filled_ == BLOCK_SIZE - 1) {
            log_write_bytes(err_block_, err_filled_);  // a full block without a newline
            start = err_filled_;
        }
        std::memmove(err_block_, err_block_ + start, err_filled_ - start);
        err_filled_ -= start;
    }

    // What is left of standard error without its newline.
    void flush_err() {
        if (err_filled_ > 0) log_write_bytes(err_block_, err_filled_);
        err_filled_ = 0;
    }

    // Once the command has exited, whatever it left running may keep its pipes open:
    // only the bytes they hold at this moment are read, then neither is read again.
    void drain() {
        for (bool is_out : {true, false}) {
            const int fd = is_out ? child_.out : child_.err;
            bool& ended = is_out ? child_.out_ended : child_.err_ended;
            int available = 0;
            if (!ended && ioctl(fd, FIONREAD, &available) != 0) available = 0;
            for (auto left = static_cast<std::size_t>(std::max(available, 0));
                 !ended && left > 0;) {
                std::size_t n = is_out ? read_out(left) : read_err(left);
                if (n == 0) break;
                left -= n;
            }
            ended = true;
        }
    }

    running_command& child_;
    const std::string& command_;
    output_capture& capture_;
    companion_run& companion_;
    char block_[BLOCK_SIZE];
    std::size_t filled_ = 0;
    char err_block_[BLOCK_SIZE];
    std::size_t err_filled_ = 0;
};

// Collects the command's status as pclose would, logs it and turns it into the
// runner's result.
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

command_stand_in stand_in_shell = nullptr;

}  // namespace

void run_commands_through(command_stand_in stand_in) { stand_in_shell = stand_in; }

int run_command(const std::string& command, std::optional<std::string>* capture,
                companion_routine companion, const char* companion_text) {
    if (stand_in_shell != nullptr)
        return stand_in_shell(command, capture, companion, companion_text);
    // After a termination signal no further command starts.
    exit_if_signalled();
    running_command child;
    if (!start_command(command, child)) {
        log_write("Error on popen(%s)\n", command.c_str());
        return -1;
    }

    companion_run companion_thread;
    if (companion != nullptr) {
        companion_thread.launch.routine = companion;
        companion_thread.state.running = 1;
        const char* text = companion_text != nullptr
                               ? companion_text
                               : _("Please wait while downloading is in progress");
        try {
            companion_thread.state.text.assign(text, strnlen(text, BLOCK_SIZE - 1));
        } catch (const std::bad_alloc&) {
            // The companion goes without its text rather than not at all.
        }
        int error = pthread_create(&companion_thread.thread, nullptr, companion_main,
                                   &companion_thread.launch);
        if (error == 0) {
            companion_thread.started = true;
        } else {
            log_write("can't start thread: %s\n", std::strerror(error));
        }
    }

    output_capture output;
    output.target = capture;
    output_reader(child, command, output, companion_thread).run();

    // Joined before the status is collected: the companion (the spinner) must have
    // stopped drawing by the time the caller goes on, and it may wait no longer than
    // the output lasts.
    companion_thread.stop();
    hand_over(output);

    int result = finish_command(child, command);
    // A signal that came while the command ran ends the run here, before the caller
    // can take another step.
    exit_if_signalled();
    return result;
}

int run_command_output(const std::string& command, std::optional<std::string>* capture) {
    return run_command(command, capture, nullptr, nullptr);
}

int run_command_status(const std::string& command) { return run_command_output(command, nullptr); }

std::string shell_word(const std::string& value) {
    bool plain = !value.empty();
    for (char c : value) {
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '/' || c == '.' || c == '-' || c == '_' || c == '+' || c == ',' ||
                    c == ':' || c == '=' || c == '@';
        if (!safe) plain = false;
    }
    if (plain) return value;
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}
