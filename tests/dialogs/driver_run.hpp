// What the dialog tests share: running the dialog driver in the sandbox on the rig's
// terminal, reading its answer, finding windows and buttons on the screen, and
// scripted key sequences.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/terminal.hpp"

namespace dlg {

// The driver showing `args` (see dialog_driver.cpp) on an 80x24 xterm.
rig::RunOptions driver(std::vector<std::string> args);

// What the driver recorded as the dialog's answer; empty while it has none.
std::string answer(const rig::Terminal& term);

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
std::optional<Frame> frame_around(const rig::Terminal& term, const std::string& text);
// Whether the frame's four lines are drawn whole: corners and every cell between.
bool frame_intact(const rig::Terminal& term, const Frame& frame);

// A button as newt draws it: "│ label │" on the label row, its box `label columns + 4`
// wide, a shadow column right of it.
struct Button {
    int row = 0;
    int left = 0;   // the box's left line
    int right = 0;  // the box's right line
};
std::optional<Button> find_button(const rig::Terminal& term, const std::string& label);

// One step of a scripted session: a key to press, or a state to wait for.
struct Step {
    enum class Kind { Press, Shows, Gone, Focus } kind;
    rig::Key key = rig::Key::Enter;
    std::string text;
};
Step press(rig::Key key);
Step shows(std::string text);
Step gone(std::string text);
Step focus(std::string label);

// Plays `steps`; on the first one that does not come about, returns what failed.
std::optional<std::string> play(rig::Terminal& term, const std::vector<Step>& steps);

}  // namespace dlg
