// The install log: one append-only text file that every diagnostic of a run goes to.
// Each entry opens, writes, flushes and closes the file, so that the log is complete
// up to its last entry however the process ends; nothing else writes the file.
#include "runtime/install_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "runtime/run_settings.hpp"

namespace {

// The log for appending: a link at its path is never followed, and only a regular
// file of root's is written. -1 (errno set) otherwise.
int open_log(const char* path) {
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != 0) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// Opens the log for one entry and writes the entry's timestamp and ": "; nullptr
// when there is no log or it cannot be opened.
std::FILE* open_entry() {
    if (!log_path) return nullptr;
    // Opened per entry and never kept: no handle survives a crash or an exit() from
    // a library, and another process (the package manager script) appends to the
    // same file in between.
    int fd = open_log(log_path->c_str());
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "a");
    if (file == nullptr) {
        close(fd);
        return nullptr;
    }

    char stamp[64] = "";
    std::time_t now = std::time(nullptr);
    // localtime, not localtime_r: it reads the time zone again on every call.
    if (const std::tm* local = std::localtime(&now)) {
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%T%z", local);
    }
    std::fputs(stamp, file);
    std::fputs(": ", file);
    return file;
}

void close_entry(std::FILE* file) {
    std::fflush(file);
    std::fclose(file);
}

}  // namespace

void log_write(const char* format, ...) {
    std::FILE* file = open_entry();
    if (file == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    close_entry(file);
}

void log_write_bytes(const char* bytes, std::size_t size) {
    std::FILE* file = open_entry();
    if (file == nullptr) return;
    std::fwrite(bytes, 1, size, file);
    close_entry(file);
}

bool install_log_writable() {
    if (!log_path) return false;
    int fd = open_log(log_path->c_str());
    if (fd < 0) return false;
    close(fd);
    return true;
}
