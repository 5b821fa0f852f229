// A first installation walked on the rig in one language, as a user does it: the
// welcome page's "Next >", then " Exit " in the completion dialog (nothing reboots),
// the two button rows measured on the way. For suites that compare one language's
// run with another's, or a guest's run with the build machine's.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "support/newt_screen.hpp"
#include "support/terminal.hpp"

namespace rig {

// What the walk looks for, as the run's language shows it.
struct FirstInstallationLabels {
    std::string welcome_text;      // a text of the welcome page's window
    std::string next;              // its buttons, without their padding blanks
    std::string cancel;            //
    std::string completion_title;  // the completion dialog's title
    std::string exit;              // its buttons; "Reboot" has the focus first
    std::string reboot;            //
};

struct FirstInstallationRows {
    std::optional<ButtonRow> next_cancel;  // the welcome page
    std::optional<ButtonRow> exit_reboot;  // the completion dialog
};

// Walks the run on `term` (its scripts answering as a fixture package's do by
// default: nothing missing, no X server, no driver), expecting each screen with its focus, both
// rows, the exit status 0 and no reboot. `on_welcome` and `on_completion` run while those screens
// are up, for a suite's own checks of them.
FirstInstallationRows walk_first_installation(Terminal& term, const FirstInstallationLabels& labels,
                                              std::chrono::milliseconds timeout = 10s,
                                              const std::function<void()>& on_welcome = {},
                                              const std::function<void()>& on_completion = {});

}  // namespace rig
