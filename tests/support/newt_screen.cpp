// Reading newt's frames, buttons, focus and text spans from the rig's screen cells.
#include "support/newt_screen.hpp"

#include <ostream>
#include <utility>

namespace rig {

namespace {

bool is(const Terminal& term, int r, int c, const char* text) {
    return term.cell(r, c).text == text;
}

bool is_box_vertical(const std::string& text) { return text == "\u2502" || text == "|"; }

// Whether a cell is drawn in newt's default "actbutton" colours.
bool is_focused_button_cell(const Cell& c) { return c.fg == 1 && c.bg == 7 && !c.reverse; }

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

// newt draws a button as a box in the "button" colours (default palette: light gray
// on red) and its label row between the box's vertical lines in the colours of the
// button's state; a focused button's label row is in the "actbutton" colours (red on
// light gray). So a focused button is a run of cells in those colours with a box
// line right before and right after it; the window title, drawn in the same colours,
// sits between other box characters. Labels from the top row down.
std::vector<std::string> focused_labels(const Terminal& term) {
    std::vector<std::string> labels;
    const int cols = term.cols();
    for (int r = 0; r < term.rows(); ++r) {
        int c = 0;
        while (c < cols) {
            if (!is_focused_button_cell(term.cell(r, c))) {
                ++c;
                continue;
            }
            int start = c;
            std::string label;
            while (c < cols && is_focused_button_cell(term.cell(r, c)))
                label += term.cell(r, c++).text;
            if (start == 0 || c >= cols) continue;
            if (!is_box_vertical(term.cell(r, start - 1).text) ||
                !is_box_vertical(term.cell(r, c).text))
                continue;
            label = trim(label);
            if (!label.empty()) labels.push_back(label);
        }
    }
    return labels;
}

// Row and column of every occurrence of `text`, from the top; the column counts
// cells, as Terminal::find does.
std::vector<std::pair<int, int>> occurrences(const Terminal& term, const std::string& text) {
    std::vector<std::pair<int, int>> found;
    if (text.empty()) return found;
    for (int r = 0; r < term.rows(); ++r) {
        std::string line;
        std::vector<std::size_t> starts;  // byte offset of each cell's text in `line`
        for (int c = 0; c < term.cols(); ++c) {
            starts.push_back(line.size());
            line += term.cell(r, c).text;
        }
        for (std::size_t at = line.find(text); at != std::string::npos;
             at = line.find(text, at + 1)) {
            int col = 0;
            while (col + 1 < term.cols() && starts[static_cast<std::size_t>(col) + 1] <= at) ++col;
            found.emplace_back(r, col);
        }
    }
    return found;
}

}  // namespace

std::optional<Frame> frame_around(const Terminal& term, const std::string& text) {
    auto at = term.find(text);
    if (!at) return std::nullopt;
    auto [r, c] = *at;
    Frame frame;
    frame.left = c - 1;
    while (frame.left >= 0 && !is(term, r, frame.left, "│")) --frame.left;
    frame.right = c + 1;
    while (frame.right < term.cols() && !is(term, r, frame.right, "│")) ++frame.right;
    if (frame.left < 0 || frame.right >= term.cols()) return std::nullopt;
    frame.top = r - 1;
    while (frame.top >= 0 && is(term, frame.top, frame.left, "│")) --frame.top;
    frame.bottom = r + 1;
    while (frame.bottom < term.rows() && is(term, frame.bottom, frame.left, "│")) ++frame.bottom;
    if (frame.top < 0 || frame.bottom >= term.rows()) return std::nullopt;
    if (!is(term, frame.top, frame.left, "┌") || !is(term, frame.bottom, frame.left, "└"))
        return std::nullopt;
    return frame;
}

bool frame_intact(const Terminal& term, const Frame& f) {
    if (!is(term, f.top, f.left, "┌") || !is(term, f.top, f.right, "┐") ||
        !is(term, f.bottom, f.left, "└") || !is(term, f.bottom, f.right, "┘"))
        return false;
    // A title sits in the top line between "┤ " and " ├"; everything else is the line.
    bool in_title = false;
    for (int c = f.left + 1; c < f.right; ++c) {
        const std::string cell = term.cell(f.top, c).text;
        if (cell == "┤") in_title = true;
        if (!in_title && cell != "─") return false;
        if (cell == "├") in_title = false;
    }
    if (in_title) return false;
    for (int c = f.left + 1; c < f.right; ++c)
        if (!is(term, f.bottom, c, "─")) return false;
    for (int r = f.top + 1; r < f.bottom; ++r)
        if (!is(term, r, f.left, "│") || !is(term, r, f.right, "│")) return false;
    return true;
}

std::string window_title(const std::string& title) { return "┤ " + title + " ├"; }

std::optional<Button> find_button(const Terminal& term, const std::string& label) {
    auto at = term.find("│ " + label + " │");
    if (!at) return std::nullopt;
    Button button{at->first, at->second, at->second + 1};
    while (button.right < term.cols() && !is(term, button.row, button.right, "│")) ++button.right;
    return button;
}

std::set<std::string> focused_buttons(const Terminal& term) {
    std::vector<std::string> labels = focused_labels(term);
    return {labels.begin(), labels.end()};
}

std::optional<std::string> focused_button(const Terminal& term) {
    std::vector<std::string> labels = focused_labels(term);
    if (labels.empty()) return std::nullopt;
    return labels.front();
}

std::optional<Span> lowest(const Terminal& term, const std::string& text) {
    const int cols = term.cols();
    for (int r = term.rows() - 2; r >= 1; --r) {
        std::string line;
        std::vector<std::size_t> starts;  // byte offset of each cell's text in `line`
        std::vector<bool> empty;          // the right half of a double-width character
        for (int c = 0; c < cols; ++c) {
            std::string cell = term.cell(r, c).text;
            starts.push_back(line.size());
            empty.push_back(cell.empty());
            line += cell;
        }
        std::size_t at = line.rfind(text);
        if (at == std::string::npos) continue;
        Span span;
        span.row = r;
        while (span.first + 1 < cols && starts[span.first + 1] <= at) ++span.first;
        span.end = span.first + 1;
        while (span.end < cols && (starts[span.end] < at + text.size() || empty[span.end]))
            ++span.end;
        return span;
    }
    return std::nullopt;
}

bool in_window(const Terminal& term, const std::string& text) {
    for (int r = 1; r < term.rows() - 1; ++r)
        if (term.row(r).find(text) != std::string::npos) return true;
    return false;
}

bool shows_lines(const Terminal& term, const std::vector<std::string>& lines) {
    if (lines.empty()) return false;
    auto below = [&](int row, int col) {
        for (std::size_t i = 1; i < lines.size(); ++i) {
            int r = row + static_cast<int>(i);
            if (r >= term.rows()) return false;
            // The rest of the row from that column, so that a line of wide or
            // multi-byte characters compares as it is shown.
            const std::string& want = lines[i].empty() ? std::string(" ") : lines[i];
            if (term.cells(r, col, term.cols() - col).rfind(want, 0) != 0) return false;
        }
        return true;
    };
    for (auto [row, col] : occurrences(term, lines.front()))
        if (below(row, col)) return true;
    return false;
}

std::ostream& operator<<(std::ostream& out, const ButtonRow& row) {
    return out << "{gap " << row.gap << ", end " << row.end << "}";
}

std::optional<ButtonRow> button_row(const Terminal& term, const std::string& first,
                                    const std::string& second) {
    std::optional<Span> a = lowest(term, first);
    std::optional<Span> b = lowest(term, second);
    if (!a || !b || a->row != b->row || a->end >= b->first) return std::nullopt;
    return ButtonRow{b->first - a->end, b->end};
}

}  // namespace rig
