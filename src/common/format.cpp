// Composing texts from printf formats: a bounded form for titles, texts and command
// lines, and a whole form, grown until it fits, for messages that must never be cut.
#include "common/format.hpp"

#include <cstdio>
#include <new>
#include <vector>

namespace {

constexpr std::size_t TEXT_BUFFER_SIZE = 4096;

}  // namespace

std::string format_bounded(const char* format, ...) {
    char buffer[TEXT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return std::string();
    return std::string(buffer);
}

std::string format_whole_v(const char* format, va_list args) {
    try {
        // Measured once, then formatted once into a buffer of that size.
        va_list measure;
        va_copy(measure, args);
        int n = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        if (n < 0) return std::string();
        std::vector<char> buffer(static_cast<std::size_t>(n) + 1, '\0');
        va_list attempt;
        va_copy(attempt, args);
        n = std::vsnprintf(buffer.data(), buffer.size(), format, attempt);
        va_end(attempt);
        if (n < 0) return std::string();
        return std::string(buffer.data(), static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        // Out of memory: the caller gets an empty text rather than an exception.
        return std::string();
    }
}

std::string format_whole(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_whole_v(format, args);
    va_end(args);
    return text;
}
