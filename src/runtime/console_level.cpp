// The console log level guard: keeps the kernel's console log level low while the
// installer's screen is up, so that kernel messages do not scribble over the dialogs,
// and writes the levels in force before the run back at every end of the process.
// The levels are read and written through the kernel.printk file under /proc.
#include "runtime/console_level.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "runtime/install_log.hpp"
#include "runtime/teardown.hpp"

namespace {

// The console log level while the installer runs.
constexpr int INSTALL_CONSOLE_LEVEL = 3;

// kernel.printk in the kernel's order: console log level, default message log level,
// minimum console log level, default console log level.
using printk_levels = std::array<int, 4>;

printk_levels saved_printk{};
// Its own flag rather than "the first saved value is non-zero": a console log level
// of 0 before the run is a level like any other and is written back too.
bool printk_saved = false;

// Fewer than four values counts as a failed read.
bool read_printk(printk_levels& levels) {
    std::FILE* file = std::fopen(PRINTK_PATH, "re");
    if (file == nullptr) return false;
    int count = std::fscanf(file, "%d %d %d %d", &levels[0], &levels[1], &levels[2], &levels[3]);
    std::fclose(file);
    return count == 4;
}

// Failures are ignored. Never creates the file: where it is missing, the kernel has
// no such parameter and nothing is to be written.
void write_printk(const printk_levels& levels) {
    int fd = open(PRINTK_PATH, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return;
    char text[64];
    int length = std::snprintf(text, sizeof text, "%d %d %d %d\n", levels[0], levels[1], levels[2],
                               levels[3]);
    if (length > 0) {
        [[maybe_unused]] ssize_t written = write(fd, text, static_cast<std::size_t>(length));
    }
    close(fd);
}

}  // namespace

void console_level_lower() {
    printk_levels levels{};
    if (!read_printk(levels)) {
        log_write("Failed to setup console printk level.\n");
        return;
    }
    saved_printk = levels;
    printk_saved = true;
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
    write_printk(saved_printk);
    printk_saved = false;
}
