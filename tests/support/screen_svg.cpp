#include "support/screen_svg.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>

namespace rig {

namespace {

constexpr int kFontSize = 15;  // DejaVu Sans Mono and its kin advance 0.6 em: 9 px
constexpr const char* kFontFamily =
    "'DejaVu Sans Mono', 'Liberation Mono', Menlo, Consolas, monospace";

// xterm's default colours and its 16-colour palette.
constexpr uint32_t kDefaultFg = 0xe5e5e5;
constexpr uint32_t kDefaultBg = 0x000000;
constexpr uint32_t kXterm16[16] = {
    0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd, 0x00cdcd, 0xe5e5e5,
    0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00, 0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff,
};
constexpr int kDirectColour = 0x1000000;  // Cell's flag for a 0xRRGGBB colour

// Indexes above 15: xterm's 6x6x6 colour cube, then 24 greys.
uint32_t palette(int index) {
    if (index < 16) return kXterm16[index];
    if (index < 232) {
        static constexpr uint32_t level[6] = {0, 95, 135, 175, 215, 255};
        int i = index - 16;
        return level[i / 36] << 16 | level[i / 6 % 6] << 8 | level[i % 6];
    }
    uint32_t grey = 8 + 10 * static_cast<uint32_t>(index - 232);
    return grey << 16 | grey << 8 | grey;
}

uint32_t rgb(int code, uint32_t default_colour) {
    if (code < 0) return default_colour;
    if (code >= kDirectColour) return static_cast<uint32_t>(code) & 0xFFFFFF;
    return palette(std::min(code, 255));
}

struct Look {
    uint32_t fg;
    uint32_t bg;
    bool bold;
    bool operator==(const Look&) const = default;
};

// What a cell looks like on xterm: bold shows the first eight colours bright, and
// reverse swaps the two colours after that.
Look look(const Cell& cell) {
    int fg = cell.bold && cell.fg >= 0 && cell.fg < 8 ? cell.fg + 8 : cell.fg;
    Look l{rgb(fg, kDefaultFg), rgb(cell.bg, kDefaultBg), cell.bold};
    if (cell.reverse) std::swap(l.fg, l.bg);
    return l;
}

std::string hex(uint32_t colour) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06x", static_cast<unsigned>(colour));
    return buf;
}

std::string xml_escaped(const std::string& text) {
    std::string out;
    for (char ch : text) {
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += ch;
        }
    }
    return out;
}

// A line-drawing character as the arms it draws from the middle of its cell.
enum Arm { kLeft = 1, kRight = 2, kUp = 4, kDown = 8 };
int arms(const std::string& text) {
    static const std::map<std::string, int> box = {
        {"\u2500", kLeft | kRight},
        {"\u2502", kUp | kDown},
        {"\u250c", kRight | kDown},
        {"\u2510", kLeft | kDown},
        {"\u2514", kRight | kUp},
        {"\u2518", kLeft | kUp},
        {"\u251c", kUp | kDown | kRight},
        {"\u2524", kUp | kDown | kLeft},
        {"\u252c", kLeft | kRight | kDown},
        {"\u2534", kLeft | kRight | kUp},
        {"\u253c", kLeft | kRight | kUp | kDown},
    };
    auto it = box.find(text);
    return it == box.end() ? 0 : it->second;
}

// Blanks draw nothing, line-drawing characters are drawn as lines.
bool blank(const Cell& cell) { return cell.text == " " || arms(cell.text) != 0; }
// The right half of a double-width character has no text of its own.
bool wide(const std::vector<Cell>& row, size_t c) {
    return c + 1 < row.size() && row[c + 1].text.empty();
}

struct Rect {
    int col, row, width, height;
    uint32_t colour;
};

// The background most cells have fills the picture; the others become rects, a run
// of equal colour on a row merged with the same run on the rows right above it.
std::vector<Rect> background_rects(const CellGrid& cells, uint32_t base) {
    std::vector<Rect> rects;
    for (int r = 0; r < static_cast<int>(cells.size()); ++r) {
        const auto& row = cells[static_cast<size_t>(r)];
        for (size_t c = 0; c < row.size();) {
            uint32_t colour = look(row[c]).bg;
            size_t start = c;
            while (c < row.size() && look(row[c]).bg == colour) ++c;
            if (colour == base) continue;
            Rect run{static_cast<int>(start), r, static_cast<int>(c - start), 1, colour};
            auto above = std::find_if(rects.begin(), rects.end(), [&](const Rect& x) {
                return x.col == run.col && x.width == run.width && x.colour == colour &&
                       x.row + x.height == r;
            });
            if (above != rects.end())
                ++above->height;
            else
                rects.push_back(run);
        }
    }
    return rects;
}

// A length in half pixels, written in pixels.
std::string px(int halves) { return std::to_string(halves / 2) + (halves % 2 ? ".5" : ""); }

// Line-drawing characters become one path per colour through the middles of their
// cells, joined arms making one stroke, so that the lines meet without gaps in any
// font. The middles lie on half pixels, where a line one pixel wide stays sharp.
void append_lines(std::string& out, const CellGrid& cells) {
    constexpr int cw = 2 * kSvgCellWidth, ch = 2 * kSvgCellHeight;  // in half pixels
    constexpr int mid_x = cw / 2 | 1, mid_y = ch / 2 | 1;           // odd: on half pixels
    auto arms_at = [&](size_t r, size_t c) {
        return r < cells.size() && c < cells[r].size() ? arms(cells[r][c].text) : 0;
    };
    auto joined = [&](size_t r, size_t c, int arm, size_t r2, size_t c2, int arm2) {
        return (arms_at(r, c) & arm) && (arms_at(r2, c2) & arm2) &&
               look(cells[r][c]).fg == look(cells[r2][c2]).fg;
    };
    std::map<uint32_t, std::string> paths;
    size_t cols = 0;
    for (const auto& row : cells) cols = std::max(cols, row.size());
    for (size_t r = 0; r < cells.size(); ++r) {
        const int y = static_cast<int>(r) * ch + mid_y;
        for (size_t c = 0; c < cols; ++c) {
            if (!(arms_at(r, c) & (kLeft | kRight))) continue;
            const int x0 = static_cast<int>(c) * cw + (arms_at(r, c) & kLeft ? 0 : mid_x);
            std::string& d = paths[look(cells[r][c]).fg];
            while (joined(r, c, kRight, r, c + 1, kLeft)) ++c;
            const int x1 = static_cast<int>(c) * cw + (arms_at(r, c) & kRight ? cw : mid_x);
            d += "M" + px(x0) + " " + px(y) + "H" + px(x1);
        }
    }
    for (size_t c = 0; c < cols; ++c) {
        const int x = static_cast<int>(c) * cw + mid_x;
        for (size_t r = 0; r < cells.size(); ++r) {
            if (!(arms_at(r, c) & (kUp | kDown))) continue;
            const int y0 = static_cast<int>(r) * ch + (arms_at(r, c) & kUp ? 0 : mid_y);
            std::string& d = paths[look(cells[r][c]).fg];
            while (joined(r, c, kDown, r + 1, c, kUp)) ++r;
            const int y1 = static_cast<int>(r) * ch + (arms_at(r, c) & kDown ? ch : mid_y);
            d += "M" + px(x) + " " + px(y0) + "V" + px(y1);
        }
    }
    for (const auto& [colour, d] : paths) {
        out += "<path d=\"" + d + "\" stroke=\"" + hex(colour) +
               "\" stroke-linecap=\"square\" fill=\"none\"/>\n";
    }
}

void append_span(std::string& out, int r, int col, int width, const Look& l,
                 const std::string& text) {
    out += "<text x=\"" + std::to_string(col * kSvgCellWidth) + "\" y=\"" +
           std::to_string(r * kSvgCellHeight + kSvgBaseline) + "\" fill=\"" + hex(l.fg) +
           "\" textLength=\"" + std::to_string(width * kSvgCellWidth) + "\"";
    if (l.bold) out += " font-weight=\"bold\"";
    out += ">" + xml_escaped(text) + "</text>\n";
}

// One span per run of cells in the same text colour and weight, blanks at its ends
// left out; a double-width character is a span of its own, two cells wide, so that
// the spans' lengths keep every character on its cells.
void append_row_text(std::string& out, int r, const std::vector<Cell>& row) {
    for (size_t c = 0; c < row.size();) {
        if (blank(row[c]) || row[c].text.empty()) {
            ++c;
            continue;
        }
        const Look l = look(row[c]);
        const size_t start = c;
        std::string text = row[c].text;
        size_t end = c + (wide(row, c) ? 2 : 1);
        if (end == c + 1) {
            std::string gap;  // blanks that end up inside the span once text follows
            for (c = end; c < row.size() && !wide(row, c); ++c) {
                if (blank(row[c])) {
                    gap += ' ';
                    continue;
                }
                if (row[c].text.empty() || !(look(row[c]) == l)) break;
                text += gap + row[c].text;
                gap.clear();
                end = c + 1;
            }
        }
        append_span(out, r, static_cast<int>(start), static_cast<int>(end - start), l, text);
        c = end;
    }
}

}  // namespace

std::string screen_svg(const CellGrid& cells) {
    size_t cols = 0;
    std::map<uint32_t, int> bg_count;
    for (const auto& row : cells) {
        cols = std::max(cols, row.size());
        for (const Cell& cell : row) ++bg_count[look(cell).bg];
    }
    uint32_t base = kDefaultBg;
    int most = 0;
    for (const auto& [colour, n] : bg_count) {
        if (n > most) std::tie(base, most) = std::pair(colour, n);
    }

    const std::string width = std::to_string(static_cast<int>(cols) * kSvgCellWidth);
    const std::string height = std::to_string(static_cast<int>(cells.size()) * kSvgCellHeight);
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width +
                      "\" height=\"" + height + "\" viewBox=\"0 0 " + width + " " + height +
                      "\" font-family=\"" + kFontFamily + "\" font-size=\"" +
                      std::to_string(kFontSize) + "\" xml:space=\"preserve\">\n";
    out += "<rect width=\"" + width + "\" height=\"" + height + "\" fill=\"" + hex(base) + "\"/>\n";
    for (const Rect& x : background_rects(cells, base)) {
        out += "<rect x=\"" + std::to_string(x.col * kSvgCellWidth) + "\" y=\"" +
               std::to_string(x.row * kSvgCellHeight) + "\" width=\"" +
               std::to_string(x.width * kSvgCellWidth) + "\" height=\"" +
               std::to_string(x.height * kSvgCellHeight) + "\" fill=\"" + hex(x.colour) + "\"/>\n";
    }
    append_lines(out, cells);
    for (size_t r = 0; r < cells.size(); ++r) append_row_text(out, static_cast<int>(r), cells[r]);
    out += "</svg>\n";
    return out;
}

std::string screen_svg(const Terminal& terminal) {
    CellGrid cells(static_cast<size_t>(terminal.rows()));
    for (int r = 0; r < terminal.rows(); ++r) {
        for (int c = 0; c < terminal.cols(); ++c)
            cells[static_cast<size_t>(r)].push_back(terminal.cell(r, c));
    }
    return screen_svg(cells);
}

}  // namespace rig
