// The capture of a command's standard output: its growing region of anonymous
// memory, the text up to the first NUL byte, and the hand-over to the caller.
#include "runtime/output_capture.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

std::size_t pages(std::size_t bytes) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

}  // namespace

capture_region::~capture_region() {
    if (data != nullptr) munmap(data, capacity);
}

bool capture_region::reserve(std::size_t wanted) {
    wanted = pages(wanted);
    void* grown = data == nullptr ? mmap(nullptr, wanted, PROT_READ | PROT_WRITE,
                                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                  : mremap(data, capacity, wanted, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) return false;
    data = static_cast<char*>(grown);
    capacity = wanted;
    return true;
}

bool capture_region::append(const char* bytes, std::size_t n) {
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

void capture_region::release_front(std::size_t bytes) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t whole = bytes / page * page;
    if (whole > released) madvise(data + released, whole - released, MADV_DONTNEED);
    released = std::max(released, whole);
}

void capture_region::truncate(std::size_t bytes) {
    const std::size_t kept = pages(bytes);
    if (kept < capacity) {
        munmap(data + kept, capacity - kept);
        capacity = kept;
        if (kept == 0) data = nullptr;
    }
    size = std::min(size, bytes);
}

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

// The region's pages are given back as they are copied, so the text is resident
// about once, not twice.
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
