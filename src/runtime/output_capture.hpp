// The capture of a command's standard output for its caller: the text up to the
// first NUL byte, kept in anonymous memory that grows without copying, and moved
// into the caller's string at the end with the text resident about once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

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
    ~capture_region();

    bool reserve(std::size_t wanted);
    bool append(const char* bytes, std::size_t n);
    // Gives back the memory of the first `bytes` bytes (whole pages only); the
    // mapping stays.
    void release_front(std::size_t bytes);
    // Drops everything after the first `bytes` bytes, mapping included.
    void truncate(std::size_t bytes);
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
void capture_block(output_capture& capture, const char* block, std::size_t n);
// Moves the captured text into the caller's string, when output came. Where the
// whole text no longer fits in memory, a shorter start of it is kept.
void hand_over(output_capture& capture);
