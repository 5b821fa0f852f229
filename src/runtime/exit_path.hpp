// The one exit path of a run that does not reach its normal end, and the fatal-error
// report that leads into it; both end through the run's teardown.
#pragma once

#include "runtime/teardown.hpp"

// The screen's Error dialog.
using error_dialog = void (*)(const char* title, const char* text, const char* button_label);
// The screen hands its Error dialog over right after it came up: from then on
// (`ui_active`) a fatal error is shown on it.
void screen_came_up(error_dialog show_error);

// Takes the run down (run_teardown), logs the exit and ends the process with `code`.
[[noreturn]] void exit_installer(int code);

// Logs "Error: <message>", shows it in the Error dialog with " Exit " (on standard
// error while no screen is up), then takes the exit path. The format is a
// (translated) literal of the program.
[[noreturn]] void fail_and_exit(int code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
