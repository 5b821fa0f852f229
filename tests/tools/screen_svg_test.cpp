// The screen renderer: where a cell's text lands, in which colours, how runs of cells
// are merged into rects and spans, and that text is escaped for XML.
#include "support/screen_svg.hpp"

#include <gtest/gtest.h>

#include "support/terminal.hpp"

namespace {

using rig::Cell;

Cell cell(std::string text, int fg, int bg, bool reverse = false) {
    return Cell{std::move(text), fg, bg, reverse, false};
}

// A run of green on blue, a double-width character, a reversed cell: blue merges
// over two rows, the most common background fills the picture.
TEST(ScreenSvg, MergesRunsAndPlacesEveryCell) {
    const rig::CellGrid cells = {
        {cell("A", 2, 4), cell("B", 2, 4), cell(" ", -1, -1), cell("\u4e2d", -1, -1),
         cell("", -1, -1)},
        {cell(" ", 2, 4), cell(" ", 2, 4), cell("x", -1, -1, true), cell(" ", -1, -1),
         cell(" ", -1, -1)},
    };
    EXPECT_EQ(rig::screen_svg(cells),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"45\" height=\"36\" "
              "viewBox=\"0 0 45 36\" font-family=\"'DejaVu Sans Mono', 'Liberation Mono', "
              "Menlo, Consolas, monospace\" font-size=\"15\" xml:space=\"preserve\">\n"
              "<rect width=\"45\" height=\"36\" fill=\"#000000\"/>\n"
              "<rect x=\"0\" y=\"0\" width=\"18\" height=\"36\" fill=\"#0000ee\"/>\n"
              "<rect x=\"18\" y=\"18\" width=\"9\" height=\"18\" fill=\"#e5e5e5\"/>\n"
              "<text x=\"0\" y=\"14\" fill=\"#00cd00\" textLength=\"18\">AB</text>\n"
              "<text x=\"27\" y=\"14\" fill=\"#e5e5e5\" textLength=\"18\">\u4e2d</text>\n"
              "<text x=\"18\" y=\"32\" fill=\"#000000\" textLength=\"9\">x</text>\n"
              "</svg>\n");
}

// A box around a title: its lines are strokes through the cells' middles, ending at
// the cell's edge next to the title, and meeting at the corners.
TEST(ScreenSvg, DrawsLinesAsStrokes) {
    auto black = [](const char* text) { return cell(text, 0, 7); };
    const rig::CellGrid cells = {
        {black("\u250c"), black("A"), black("\u2510")},
        {black("\u2502"), black(" "), black("\u2502")},
        {black("\u2514"), black("\u2500"), black("\u2518")},
    };
    const std::string svg = rig::screen_svg(cells);
    EXPECT_NE(
        svg.find("<rect width=\"27\" height=\"54\" fill=\"#e5e5e5\"/>\n"
                 "<path d=\"M4.5 9.5H9M18 9.5H22.5M4.5 45.5H22.5M4.5 9.5V45.5M22.5 9.5V45.5\" "
                 "stroke=\"#000000\" stroke-linecap=\"square\" fill=\"none\"/>\n"
                 "<text x=\"9\" y=\"14\" fill=\"#000000\" textLength=\"9\">A</text>\n"
                 "</svg>\n"),
        std::string::npos)
        << svg;
}

// A screen a program drew: bold blue (shown bright) on yellow at row 3, column 5,
// with characters XML needs escaped, then red after a blank.
TEST(ScreenSvg, DrawsATerminalsScreen) {
    rig::RunOptions o;
    o.argv = {"sh", "-c",
              R"(printf '\033[2J\033[3;5H\033[1;34;43m<a&b> "q"\033[0m \033[31mred\033[0m'; )"
              R"(sleep 30)"};
    o.sandboxed = false;
    rig::Terminal t(o);
    ASSERT_TRUE(t.wait_for_text("red")) << t.dump();
    const std::string svg = rig::screen_svg(t);

    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"720\" height=\"432\""),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("<rect width=\"720\" height=\"432\" fill=\"#000000\"/>\n"
                       "<rect x=\"36\" y=\"36\" width=\"81\" height=\"18\" fill=\"#cdcd00\"/>\n"
                       "<text x=\"36\" y=\"50\" fill=\"#5c5cff\" textLength=\"81\" "
                       "font-weight=\"bold\">&lt;a&amp;b&gt; &quot;q&quot;</text>\n"
                       "<text x=\"126\" y=\"50\" fill=\"#cd0000\" textLength=\"27\">red</text>\n"
                       "</svg>\n"),
              std::string::npos)
        << svg;
}

}  // namespace
