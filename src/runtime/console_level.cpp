// The console log level guard: keeps the kernel's console log level low while the
// installer runs, so that kernel messages do not scribble over the dialogs, and writes
// the levels in force before the run back at every end of the process. The levels are
// read and written through the kernel.printk file under /proc; a record of them in
// the installer's root-only folder under /run outlives a run killed with SIGKILL
// (and goes with a reboot), so the next run restores the machine's own levels.
#include "runtime/console_level.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/install_log.hpp"
#include "runtime/run_folder.hpp"
#include "runtime/teardown.hpp"

namespace {

// The console log level while the installer runs.
constexpr int INSTALL_CONSOLE_LEVEL = 3;
constexpr const char* RECORD_NAME = "printk-levels";

// kernel.printk in the kernel's order: console log level, default message log level,
// minimum console log level, default console log level.
using printk_levels = std::array<int, 4>;

printk_levels saved_printk{};
// Its own flag rather than "the first saved value is non-zero": a console log level
// of 0 before the run is a level like any other and is written back too.
bool printk_saved = false;

// What a fatal signal's handler writes back, prepared while the levels are saved.
char saved_text[64];
std::size_t saved_text_length = 0;
char record_path[128];
volatile sig_atomic_t fatal_restore_armed = 0;

// Four levels from `file`; fewer counts as a failed read.
bool scan_levels(std::FILE* file, printk_levels& levels) {
    return std::fscanf(file, "%d %d %d %d", &levels[0], &levels[1], &levels[2], &levels[3]) == 4;
}

bool read_printk(printk_levels& levels) {
    std::FILE* file = std::fopen(PRINTK_PATH, "re");
    if (file == nullptr) return false;
    bool read = scan_levels(file, levels);
    std::fclose(file);
    return read;
}

int format_levels(char* text, std::size_t size, const printk_levels& levels) {
    return std::snprintf(text, size, "%d %d %d %d\n", levels[0], levels[1], levels[2], levels[3]);
}

// Failures are ignored. Never creates the file: where it is missing, the kernel has
// no such parameter and nothing is to be written. Async-signal-safe.
void write_printk_text(const char* text, std::size_t length) {
    int fd = open(PRINTK_PATH, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return;
    [[maybe_unused]] ssize_t written = write(fd, text, length);
    close(fd);
}

void write_printk(const printk_levels& levels) {
    char text[64];
    int length = format_levels(text, sizeof text, levels);
    if (length > 0) write_printk_text(text, static_cast<std::size_t>(length));
}

// The levels an earlier run recorded and never restored: only a regular file of
// root's, never through a link.
bool read_record(printk_levels& levels) {
    int fd = open(record_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != 0) {
        close(fd);
        return false;
    }
    std::FILE* file = fdopen(fd, "r");
    if (file == nullptr) {
        close(fd);
        return false;
    }
    bool read = scan_levels(file, levels);
    std::fclose(file);
    return read;
}

// Written beside and renamed into place, so that a record is whole or absent.
bool write_record(const printk_levels& levels) {
    if (!run_folder_ready()) return false;
    std::string temporary = std::string(record_path) + ".new";
    unlink(temporary.c_str());
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    char text[64];
    int length = format_levels(text, sizeof text, levels);
    bool written =
        length > 0 &&
        write(fd, text, static_cast<std::size_t>(length)) == static_cast<ssize_t>(length) &&
        fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (written && rename(temporary.c_str(), record_path) == 0) return true;
    unlink(temporary.c_str());
    return false;
}

// The levels go back before a crash ends the process; the handler is reset as it
// runs, so the signal then ends the process as it would have.
void restore_on_fatal_signal(int signal_number) {
    if (fatal_restore_armed) {
        write_printk_text(saved_text, saved_text_length);
        unlink(record_path);
    }
    raise(signal_number);
}

void arm_fatal_signals() {
    static char alternate_stack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = restore_on_fatal_signal;
    action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGSEGV, SIGBUS, SIGABRT}) sigaction(signal_number, &action, nullptr);
}

}  // namespace

void console_level_lower() {
    std::snprintf(record_path, sizeof record_path, "%s", run_folder_path(RECORD_NAME).c_str());
    printk_levels levels{};
    if (!read_printk(levels)) {
        log_write("Failed to setup console printk level.\n");
        return;
    }
    printk_levels recorded{};
    if (read_record(recorded)) {
        log_write(
            "Console log levels %d %d %d %d recorded by an earlier run that did not restore "
            "them: they are restored at the end.\n",
            recorded[0], recorded[1], recorded[2], recorded[3]);
        levels = recorded;
    } else if (!write_record(levels)) {
        log_write("Could not record the console log levels in %s.\n", record_path);
    }
    saved_printk = levels;
    printk_saved = true;
    int length = format_levels(saved_text, sizeof saved_text, levels);
    saved_text_length = length > 0 ? static_cast<std::size_t>(length) : 0;
    fatal_restore_armed = 1;
    arm_fatal_signals();
    // The terminal library under the screen ends the process with exit() when it
    // cannot drive the terminal, past both of the installer's own ends: the level goes
    // back there too. After the run's own teardown nothing is saved any more.
    teardown_register(console_level_restore, TEARDOWN_AT_PROCESS_EXIT);

    printk_levels lowered = levels;
    lowered[0] = std::max(INSTALL_CONSOLE_LEVEL, levels[2]);
    write_printk(lowered);
}

void console_level_restore() {
    if (!printk_saved) return;
    fatal_restore_armed = 0;
    write_printk(saved_printk);
    unlink(record_path);
    printk_saved = false;
}
