// Translated runs on the rig: where a label stands on the rig's screen, counted in
// terminal columns (a double-width character takes two).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/terminal.hpp"

namespace i18n_test {

struct Span {
    int row = 0;
    int first = 0;  // column of the first cell
    int end = 0;    // column just after the last cell
};

// The lowest occurrence of `text` on the screen, the top and bottom rows (root text,
// help line) left out: a button's label sits below any mention of it in the text.
// The rig's default screen size, which these tests keep.
inline constexpr int ROWS = 24;
inline constexpr int COLS = 80;

// The lowest occurrence of `text` on the screen, the top and bottom rows (root text,
// help line) left out: a button's label sits below any mention of it in the text.
std::optional<Span> lowest(const rig::Terminal& t, const std::string& text);

// True when `text` is shown between the top and bottom rows.
bool in_window(const rig::Terminal& t, const std::string& text);

}  // namespace i18n_test
