// The install log: the append-only file every diagnostic of a run goes to, one
// timestamped entry at a time. What goes into it is left to the callers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

inline constexpr const char* DEFAULT_LOG_PATH = "/var/log/quorvex-tools-install.log";

// Path of the install log; unset until start-up gives it its default. While it is
// unset, entries are dropped.
extern std::optional<std::string> log_path;

// The log's path for the messages that send the user there: `log_path`, or its
// default while it is unset.
const char* install_log_path();

// Appends one entry "<local time %Y-%m-%dT%T%z>: <text>" to the log, opening and
// closing the file for it. Failures lose the entry silently.
void log_write(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Appends one entry whose text is `size` bytes as they stand, NUL bytes included.
void log_write_bytes(const char* bytes, std::size_t size);
