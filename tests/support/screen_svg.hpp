// Pictures of the rig's screen: the cells of a Terminal drawn as an SVG image in
// xterm's colours, each run of cells in equal colours as one rect or one text span,
// line-drawing characters as strokes. Running the program stays with the Terminal.
#pragma once

#include <string>
#include <vector>

#include "support/terminal.hpp"

namespace rig {

// The picture's geometry in pixels: cell (r, c) covers x = c * kSvgCellWidth,
// y = r * kSvgCellHeight, and its text stands on y + kSvgBaseline.
constexpr int kSvgCellWidth = 9;
constexpr int kSvgCellHeight = 18;
constexpr int kSvgBaseline = 14;

using CellGrid = std::vector<std::vector<Cell>>;  // rows of cells, top to bottom

std::string screen_svg(const CellGrid& cells);
std::string screen_svg(const Terminal& terminal);  // its screen as last read

}  // namespace rig
