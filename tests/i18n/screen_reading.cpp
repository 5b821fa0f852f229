/*
 * Both functions search the rig's screen row by row; lowest also turns a match's byte offset back
 * into cell columns, since UTF-8 bytes and columns differ.
 */
#include "i18n/screen_reading.hpp"

#include <cstddef>
#include <vector>

namespace i18n_test {

std::optional<Span> lowest(const rig::Terminal& t, const std::string& text) {
    for (int r = ROWS - 2; r >= 1; --r) {
        std::string line;
        std::vector<std::size_t> starts;  // byte offset of each cell's text in `line`
        std::vector<bool> empty;          // the right half of a double-width character
        for (int c = 0; c < COLS; ++c) {
            std::string cell = t.cell(r, c).text;
            starts.push_back(line.size());
            empty.push_back(cell.empty());
            line += cell;
        }
        // The rightmost match in the row wins.
        std::size_t at = line.rfind(text);
        if (at == std::string::npos) continue;
        Span span;
        span.row = r;
        while (span.first + 1 < COLS && starts[span.first + 1] <= at) ++span.first;
        span.end = span.first + 1;
        // A trailing right half starts at the match's end byte, so only its emptiness keeps it in:
        // 取消 from byte and column 10 ends at column 14, not 13.
        while (span.end < COLS && (starts[span.end] < at + text.size() || empty[span.end]))
            ++span.end;
        return span;
    }
    return std::nullopt;
}

bool in_window(const rig::Terminal& t, const std::string& text) {
    for (int r = 1; r < ROWS - 1; ++r)
        if (t.row(r).find(text) != std::string::npos) return true;
    return false;
}

}  // namespace i18n_test
