// Composing texts from printf formats: a bounded form for titles, texts and command
// lines, and a whole form, grown until it fits, for messages that must never be cut.
#include "common/format.hpp"

#include <cstdio>
#include <new>
#include <vector>

namespace {

constexpr std::size_t TEXT_BUFFER_SIZE = 4096;

// Whether the code point belongs to the scripts written without blanks between
// words: CJK signs and punctuation, kana, ideographs, full-width forms. Hangul is
// not among them: Korean puts blanks between its words.
bool written_without_blanks(char32_t c) {
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0x20000 && c <= 0x3FFFF);
}

// The code point of the UTF-8 sequence that ends just before `end`; 0 when the bytes
// there are no complete sequence.
char32_t code_point_before(const std::string& text, std::size_t end) {
    std::size_t start = end;
    while (start > 0 && end - start < 4 &&
           (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0) return 0;
    --start;
    auto lead = static_cast<unsigned char>(text[start]);
    const std::size_t length = end - start;
    int expected = 0;
    if (lead < 0x80)
        expected = 1;
    else if ((lead & 0xE0) == 0xC0)
        expected = 2;
    else if ((lead & 0xF0) == 0xE0)
        expected = 3;
    else if ((lead & 0xF8) == 0xF0)
        expected = 4;
    if (expected != static_cast<int>(length)) return 0;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = start + 1; i < end; ++i)
        c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return c;
}

// The code point of the UTF-8 sequence that starts at `at`; 0 when there is none.
char32_t code_point_at(const std::string& text, std::size_t at) {
    std::size_t end = at;
    if (end < text.size()) ++end;
    while (end < text.size() && end - at < 4 &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        ++end;
    return end > at ? code_point_before(text, end) : 0;
}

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

std::string joined_for_terminal(const std::string& text) {
    // Whether text[from, to) holds a character of a script written without blanks.
    auto holds_unspaced = [&](std::size_t from, std::size_t to) {
        for (std::size_t at = from; at < to; ++at)
            if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 &&
                written_without_blanks(code_point_at(text, at)))
                return true;
        return false;
    };
    // Whether text[from, to) is an entry of a list ("- gcc").
    auto list_entry = [&](std::size_t from, std::size_t to) {
        std::size_t first = text.find_first_not_of(' ', from);
        return first < to && text[first] == '-';
    };
    std::string joined;
    joined.reserve(text.size());
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') {
            joined += text[i];
            continue;
        }
        const std::size_t next_start = i + 1;
        std::size_t next_end = text.find('\n', next_start);
        if (next_end == std::string::npos) next_end = text.size();
        // The break between two lines of one paragraph, neither of them a list's
        // entry, in a text of such a script: the dialog's width made it.
        const bool within_a_paragraph = i > line_start && next_end > next_start;
        const bool by_the_width =
            within_a_paragraph && !list_entry(line_start, i) && !list_entry(next_start, next_end) &&
            (holds_unspaced(line_start, i) || holds_unspaced(next_start, next_end));
        if (!by_the_width) joined += '\n';
        line_start = next_start;
    }
    return joined;
}
