// The command runner: runs a shell command line, copies all of its standard output
// into the install log in blocks, hands the output to the caller when asked, keeps an
// optional companion thread (the spinner) going while the output lasts, and decodes
// the command's status. What an exit code means is left to the caller.
#include <pthread.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "common/i18n.hpp"
#include "runtime/runtime.hpp"

namespace {

// One read takes at most BLOCK_SIZE - 1 bytes, so that a NUL always fits behind them.
constexpr std::size_t BLOCK_SIZE = 4096;

struct companion_launch {
    companion_routine routine;
    companion_state* state;
};

void* companion_main(void* arg) {
    auto* launch = static_cast<companion_launch*>(arg);
    launch->routine(launch->state);
    return nullptr;
}

// The caller's capture while one command's output is read.
struct output_capture {
    std::optional<std::string>* target;
    bool started = false;  // the output so far replaced what the caller had
    bool ended = false;    // a NUL byte was read, or memory ran out: capture no more
};

// Appends a block to the capture as text, that is up to its first NUL byte. When the
// capture cannot grow, it keeps what it holds and takes no more; the output is still
// logged in full.
void capture_block(output_capture& capture, const char* block, std::size_t n) {
    if (capture.target == nullptr || capture.ended) return;
    std::size_t text_length = strnlen(block, n);
    try {
        if (!capture.started) {
            capture.target->emplace();
            capture.started = true;
        }
        (*capture.target)->append(block, text_length);
    } catch (const std::bad_alloc&) {
        capture.ended = true;
        return;
    }
    if (text_length < n) capture.ended = true;
}

void read_output(std::FILE* stream, const std::string& command, output_capture& capture) {
    char block[BLOCK_SIZE];
    for (;;) {
        // A full-count read: fewer bytes only at the end of the output or on an error.
        std::size_t n = std::fread(block, 1, BLOCK_SIZE - 1, stream);
        if (n > 0) {
            block[n] = '\0';
            capture_block(capture, block, n);
            log_write("%s", block);
        }
        if (std::ferror(stream)) {
            log_write("error in reading output of command %s\n", command.c_str());
            // The error indicator stays set, and an error that persists (the pipe
            // gone bad) never reaches the end of the file: waiting for it would spin
            // here and grow the log without bound. A read that still brings bytes
            // goes on; one that brings none ends the output.
            if (n == 0) break;
        }
        if (std::feof(stream)) break;
    }
}

// Logs the status that pclose gave and turns it into the runner's result.
int decode_status(int status, const std::string& command) {
    if (status < 0) {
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

}  // namespace

int run_command(const std::string& command, std::optional<std::string>* capture,
                companion_routine companion, const char* companion_text) {
    std::FILE* stream = popen(command.c_str(), "r");
    if (stream == nullptr) {
        log_write("Error on popen(%s)\n", command.c_str());
        return -1;
    }

    companion_state state;
    companion_launch launch{companion, &state};
    pthread_t thread;
    bool thread_started = false;
    if (companion != nullptr) {
        state.running = 1;
        const char* text = companion_text != nullptr
                               ? companion_text
                               : _("Please wait while downloading is in progress");
        try {
            state.text.assign(text, strnlen(text, BLOCK_SIZE - 1));
        } catch (const std::bad_alloc&) {
            // The companion goes without its text rather than not at all.
        }
        int error = pthread_create(&thread, nullptr, companion_main, &launch);
        if (error == 0) {
            thread_started = true;
        } else {
            log_write("can't start thread: %s\n", std::strerror(error));
        }
    }

    output_capture output{capture};
    read_output(stream, command, output);

    // Joined before pclose: the companion (the spinner) must have stopped drawing by
    // the time the caller goes on, and it may wait no longer than the output lasts.
    state.running = 0;
    if (thread_started) pthread_join(thread, nullptr);

    return decode_status(pclose(stream), command);
}

int run_command_output(const std::string& command, std::optional<std::string>* capture) {
    return run_command(command, capture, nullptr, nullptr);
}

int run_command_status(const std::string& command) { return run_command_output(command, nullptr); }
