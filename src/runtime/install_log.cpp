// The install log: one append-only text file that every diagnostic of a run goes to.
// Each entry opens, writes, flushes and closes the file, so that the log is complete
// up to its last entry however the process ends; nothing else writes the file.
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "runtime/runtime.hpp"

std::optional<std::string> log_path;

const char* install_log_path() { return log_path ? log_path->c_str() : DEFAULT_LOG_PATH; }

void log_write(const char* format, ...) {
    if (!log_path) return;
    // Opened per entry and never kept: no handle survives a crash or an exit() from
    // a library, and another process (the package manager script) appends to the
    // same file in between.
    std::FILE* file = std::fopen(log_path->c_str(), "a");
    if (file == nullptr) return;

    char stamp[64] = "";
    std::time_t now = std::time(nullptr);
    // localtime, not localtime_r: it reads the time zone again on every call.
    if (const std::tm* local = std::localtime(&now)) {
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%T%z", local);
    }
    std::fputs(stamp, file);
    std::fputs(": ", file);

    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);

    std::fflush(file);
    std::fclose(file);
}
