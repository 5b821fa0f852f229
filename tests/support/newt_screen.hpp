// Reading newt's screens off the rig's terminal: windows' frames, buttons and the
// focused ones, where a text stands counted in terminal columns (a double-width
// character takes two), lines standing one under the other, and button rows.
#pragma once

#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/terminal.hpp"

namespace rig {

// A window's frame on the screen: the rows and columns of its border lines.
struct Frame {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    int inner_width() const { return right - left - 1; }
    int inner_height() const { return bottom - top - 1; }
};
// The innermost frame around the first occurrence of `text`.
std::optional<Frame> frame_around(const Terminal& term, const std::string& text);
// Whether the frame's four lines are drawn whole: corners and every cell between.
bool frame_intact(const Terminal& term, const Frame& frame);
// A window's title as newt draws it in the top line of the window's frame:
// "┤ title ├". Waiting for it, rather than for the bare words, sees only the window:
// the backdrop's text, the help line or the window's own text may hold them too.
std::string window_title(const std::string& title);

// A button as newt draws it: "│ label │" on the label row, its box `label columns + 4`
// wide, a shadow column right of it.
struct Button {
    int row = 0;
    int left = 0;   // the box's left line
    int right = 0;  // the box's right line
};
std::optional<Button> find_button(const Terminal& term, const std::string& label);

// The labels (without their padding blanks) of the buttons drawn in newt's
// focused-button colours. A page whose form has returned keeps its last focus drawn
// under a confirmation, so there can be two.
std::set<std::string> focused_buttons(const Terminal& term);
// The label of the topmost focused button, if any.
std::optional<std::string> focused_button(const Terminal& term);

// Where a text stands on one row, in terminal columns.
struct Span {
    int row = 0;
    int first = 0;  // column of the first cell
    int end = 0;    // column just after the last cell
};
// The lowest occurrence of `text` on the screen, the top and bottom rows (root text,
// help line) left out: a button's label sits below any mention of it in the text.
std::optional<Span> lowest(const Terminal& term, const std::string& text);
// True when `text` is shown between the top and bottom rows.
bool in_window(const Terminal& term, const std::string& text);

// Whether `lines` stand on consecutive rows, each starting in the column where the
// first one starts (at any of its occurrences); an empty line stands for a blank
// cell there.
bool shows_lines(const Terminal& term, const std::vector<std::string>& lines);

// A row of two buttons as their labels show it: each label sits a fixed number of
// columns inside its button, whatever the label, so the columns from the end of the
// first label to the start of the second measure the gap between the buttons, and
// the end of the second label stands for the row's right end.
struct ButtonRow {
    int gap = -1;
    int end = -1;
    bool operator==(const ButtonRow&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ButtonRow& row);
// The row of the buttons labelled `first` and `second` (the lowest occurrences of
// the labels, on one row, `first` left of `second`); nullopt when they are not so.
std::optional<ButtonRow> button_row(const Terminal& term, const std::string& first,
                                    const std::string& second);

}  // namespace rig
