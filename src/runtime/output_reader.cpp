// The reading of a running command's output: both pipes and the command's end
// polled together, standard output logged in blocks of at most 4095 bytes and
// captured, standard error logged a line an entry however the writes split it, and
// the last bytes drained once the command has exited.
#include "runtime/output_reader.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "runtime/install_log.hpp"
#include "runtime/signals.hpp"
#include "runtime/teardown.hpp"

namespace {

// One block of standard output holds at most BLOCK_SIZE - 1 bytes, as it always has.
constexpr std::size_t BLOCK_SIZE = 4096;
// Without a process descriptor the reader looks for the command's end this often.
constexpr int EXIT_CHECK_MS = 100;
// A command the user stopped has this long to end on SIGINT before SIGTERM follows.
constexpr long STOP_GRACE_MS = 10000;

long now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// Reads both output streams until they end or the command exits, whichever comes
// first; after the exit only what the pipes hold then is read.
class output_reader {
public:
    output_reader(running_command& child, const std::string& command, output_capture& capture,
                  companion_run& companion, const command_cancel* cancel)
        : child_(child),
          command_(command),
          capture_(capture),
          companion_(companion),
          cancel_(cancel) {}

    // True when the user stopped the command.
    bool run() {
        bool watch_signal = signal_wake_fd() >= 0 && !teardown_has_run();
        // Keys are taken only while the companion draws, and only from a terminal.
        bool watch_keys = cancel_ != nullptr && companion_.started && isatty(STDIN_FILENO) != 0;
        while (!child_.out_ended || !child_.err_ended) {
            pollfd fds[5];
            nfds_t count = 0;
            const nfds_t none = 5;
            nfds_t out_at = none, err_at = none, exit_at = none, signal_at = none, key_at = none;
            if (!child_.out_ended) fds[out_at = count++] = {child_.out, POLLIN, 0};
            if (!child_.err_ended) fds[err_at = count++] = {child_.err, POLLIN, 0};
            if (child_.exit_fd >= 0) fds[exit_at = count++] = {child_.exit_fd, POLLIN, 0};
            if (watch_signal) fds[signal_at = count++] = {signal_wake_fd(), POLLIN, 0};
            if (watch_keys) fds[key_at = count++] = {STDIN_FILENO, POLLIN, 0};

            // An interrupted wait (a resize, a signal) is simply waited again.
            int ready = poll(fds, count, wait_ms());
            if (ready < 0 && errno != EINTR) break;
            escalate_stop();
            if (ready <= 0) {
                if (child_.exit_fd < 0 && has_exited(child_)) break;
                continue;
            }
            if (signal_at != none && fds[signal_at].revents != 0) {
                // The terminal and the console level go back at once; the command
                // goes on, and its output is logged to its end.
                take_signal();
                watch_signal = false;
                watch_keys = false;
            }
            if (key_at != none && fds[key_at].revents != 0) {
                // A terminal that is gone brings no keys; its hangup comes as a signal.
                if ((fds[key_at].revents & POLLIN) == 0 || !take_key()) watch_keys = false;
                // A signal that came while the user was asked closed the question,
                // and is taken as one that came while the notice turned.
                if (watch_signal && signal_arrived()) {
                    take_signal();
                    watch_signal = false;
                    watch_keys = false;
                }
            }
            if (out_at != none && fds[out_at].revents != 0) read_out(SIZE_MAX);
            if (err_at != none && fds[err_at].revents != 0) read_err(SIZE_MAX);
            if (exit_at != none && fds[exit_at].revents != 0) break;
        }
        drain();
        flush_err();
        if (filled_ > 0) flush_out();
        return stop_sent_at_ >= 0;
    }

private:
    // The poll's timeout: none while nothing is due, the time left of the grace
    // period while a stop waits for it.
    int wait_ms() const {
        if (child_.exit_fd < 0) return EXIT_CHECK_MS;
        if (stop_sent_at_ < 0 || term_sent_) return -1;
        return static_cast<int>(std::max(0L, stop_sent_at_ + STOP_GRACE_MS - now_ms()));
    }

    void escalate_stop() {
        if (stop_sent_at_ < 0 || term_sent_ || now_ms() < stop_sent_at_ + STOP_GRACE_MS) return;
        log_write("The stopped command is still running: sending SIGTERM to its process group.\n");
        kill(-child_.pid, SIGTERM);
        term_sent_ = true;
    }

    void take_signal() {
        companion_stop(companion_);
        run_teardown_on_signal();
    }

    // The companion is stopped while the user is asked, so that only this thread
    // draws. Returns false when the keys are to be watched no more.
    bool take_key() {
        companion_stop(companion_);
        bool stop = cancel_->confirmed();
        if (stop) {
            log_write("Cancelled by the user while %s ran: sending SIGINT to its process group.\n",
                      command_.c_str());
            kill(-child_.pid, SIGINT);
            stop_sent_at_ = now_ms();
        }
        // The wait notice turns again, also while the command stops; not once a
        // signal has closed the question.
        if (!signal_arrived()) companion_resume(companion_);
        return !stop;
    }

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
    const command_cancel* cancel_;
    long stop_sent_at_ = -1;  // when SIGINT was sent, -1 before
    bool term_sent_ = false;
    char block_[BLOCK_SIZE];
    std::size_t filled_ = 0;
    char err_block_[BLOCK_SIZE];
    std::size_t err_filled_ = 0;
};

}  // namespace

bool read_command_output(running_command& child, const std::string& command,
                         output_capture& capture, companion_run& companion,
                         const command_cancel* cancel) {
    return output_reader(child, command, capture, companion, cancel).run();
}
