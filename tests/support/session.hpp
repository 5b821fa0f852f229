// Scripted sessions on the rig: a run is played as a list of acts (see a text, wait
// for it to go, check the focus, move it, press a key), each waiting with a deadline
// and, when it does not hold, failing with the act, why and the screen. A suite adds
// acts of its own with custom().
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/terminal.hpp"

namespace rig {

struct Act {
    std::string what;  // how a failure names the act: see "Welcome"
    // Performs the act on the terminal: "" when it held, otherwise why not.
    std::function<std::string(Terminal&)> run;
};
using Acts = std::vector<Act>;
Acts operator+(Acts a, const Acts& b);

// The waiting acts wait up to `timeout` (an emulated program needs longer).
// see: until the text is shown; see_lines: until shows_lines() holds; absent: the
// text is not on the screen now; gone: until the text has left the screen; focus:
// until the button has the focus; tab_to: presses Tab until the button has the
// focus, waiting up to `per_tab` for each move.
Act see(std::string text, std::chrono::milliseconds timeout = 10s);
Act see_lines(std::vector<std::string> lines, std::chrono::milliseconds timeout = 10s);
Act absent(std::string text);
Act gone(std::string text, std::chrono::milliseconds timeout = 10s);
Act focus(std::string label, std::chrono::milliseconds timeout = 10s);
Act tab_to(std::string label, std::chrono::milliseconds per_tab = 2s);
// Presses the key; after Escape it pauses, since newt swallows what follows an
// Escape within a moment (and an ignored Escape shows nothing to wait for).
Act press(Key key);
// A suite's own act, named `what` in failures.
Act custom(std::string what, std::function<std::string(Terminal&)> run);

// Performs one act / all of them in order; a failure names the act (and its place
// in `acts`), why it did not hold, and the terminal's dump.
::testing::AssertionResult perform(Terminal& term, const Act& act);
::testing::AssertionResult play(Terminal& term, const Acts& acts);

// The acts and keys by their short names, for a suite's scripts:
// `using namespace rig::acts;` and then {see("Welcome"), press(Key::Enter)}.
namespace acts {
using rig::absent;
using rig::custom;
using rig::focus;
using rig::gone;
using rig::Key;
using rig::press;
using rig::see;
using rig::see_lines;
using rig::tab_to;
}  // namespace acts

}  // namespace rig
