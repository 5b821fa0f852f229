// The whole-text formatting of a long message (a package list of many lines in the
// package step's error message) against the way it used to be built: a 1000-byte
// buffer grown by 1000 bytes, each attempt formatting from the start. Prints both
// times and their ratio for several sizes, side by side in one run; fails only when
// the two do not give the same text.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "common/format.hpp"

namespace {

std::string grown_by_steps(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vector<char> buffer;
    std::string text;
    for (std::size_t size = 1000;; size += 1000) {
        buffer.assign(size, '\0');
        va_list attempt;
        va_copy(attempt, args);
        int n = std::vsnprintf(buffer.data(), size, format, attempt);
        va_end(attempt);
        if (n < 0) break;
        if (static_cast<std::size_t>(n) < size) {
            text.assign(buffer.data(), static_cast<std::size_t>(n));
            break;
        }
    }
    va_end(args);
    return text;
}

std::string sized_once(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_whole_v(format, args);
    va_end(args);
    return text;
}

template <typename F>
double seconds(F&& body) {
    auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    int status = 0;
    std::printf("%10s %14s %14s %8s\n", "lines", "grown (s)", "sized (s)", "ratio");
    for (std::size_t lines : {1000u, 10000u, 100000u}) {
        std::string list;
        for (std::size_t i = 0; i < lines; ++i) list += "- libpackage" + std::to_string(i) + "\n";
        std::string a, b;
        const char* format = "An error occurred while installing the following packages:\n%s\n";
        double grown = seconds([&] { a = grown_by_steps(format, list.c_str()); });
        double sized = seconds([&] { b = sized_once(format, list.c_str()); });
        std::printf("%10zu %14.4f %14.4f %8.1f\n", lines, grown, sized, grown / sized);
        if (a != b) {
            std::printf("the texts differ at %zu lines\n", lines);
            status = 1;
        }
    }
    return status;
}
