// The test-only dialog driver on the rig: one dialog shown in the sandbox on an 80x24
// xterm (see tests/dialogs/dialog_driver.cpp for its arguments), and the answer it
// recorded.
#pragma once

#include <string>
#include <vector>

#include "support/terminal.hpp"

namespace rig {

// The driver showing `args`, ready for a Terminal.
RunOptions dialog(std::vector<std::string> args);

// What the driver recorded as the dialog's answer; empty while it has none.
std::string dialog_answer(const Terminal& term);

}  // namespace rig
