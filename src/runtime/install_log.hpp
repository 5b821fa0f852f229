// The install log: the append-only file every diagnostic of a run goes to, one
// timestamped entry at a time. What goes into it is left to the callers.
#pragma once

#include <cstddef>

// Appends one entry "<local time %Y-%m-%dT%T%z>: <text>" to the log at `log_path`,
// opening and closing the file for it: never through a link, and only a regular file
// owned by root. While `log_path` is unset the entry is dropped; failures lose it
// silently.
void log_write(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Appends one entry whose text is `size` bytes as they stand, NUL bytes included.
void log_write_bytes(const char* bytes, std::size_t size);

// Whether the log can be appended to now (errno says why not): start-up asks before
// anything has run.
bool install_log_writable();
