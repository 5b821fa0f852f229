// The first installation's walk: each screen awaited with its focus, then measured.
#include "support/first_installation.hpp"

#include <gtest/gtest.h>

namespace rig {

// The checks are EXPECTs, so a screen that fails to appear is reported with a dump and the walk
// goes on, each later wait taking up to its own `timeout`.
FirstInstallationRows walk_first_installation(Terminal& t, const FirstInstallationLabels& labels,
                                              std::chrono::milliseconds timeout,
                                              const std::function<void()>& on_welcome,
                                              const std::function<void()>& on_completion) {
    FirstInstallationRows rows;
    EXPECT_TRUE(t.wait_for(
        [&] { return in_window(t, labels.welcome_text) && focused_button(t) == labels.next; },
        timeout))
        << t.dump();
    if (on_welcome) on_welcome();
    rows.next_cancel = button_row(t, labels.next, labels.cancel);
    EXPECT_TRUE(rows.next_cancel) << t.dump();

    // Enter presses whichever button has the focus, which is why the wait above checks the focus
    // as well as the text.
    t.press(Key::Enter);
    EXPECT_TRUE(t.wait_for(
        [&] {
            return in_window(t, window_title(labels.completion_title)) &&
                   focused_button(t) == labels.reboot;
        },
        timeout))
        << t.dump();
    if (on_completion) on_completion();
    rows.exit_reboot = button_row(t, labels.exit, labels.reboot);
    EXPECT_TRUE(rows.exit_reboot) << t.dump();

    // Reboot holds the focus first, so Enter must wait until Tab is seen to have moved it to Exit;
    // sent too early, it could choose the reboot.
    t.press(Key::Tab);
    EXPECT_TRUE(t.wait_for([&] { return focused_button(t) == labels.exit; }, timeout)) << t.dump();
    t.press(Key::Enter);
    EXPECT_EQ(t.wait_exit(timeout), std::optional<int>(0)) << t.dump();
    EXPECT_EQ(t.shutdown_calls(), "") << t.dump();
    return rows;
}

}  // namespace rig
