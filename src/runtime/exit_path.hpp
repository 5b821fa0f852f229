// The one exit path of a run that does not reach its normal end, the fatal-error
// report that leads into it, and the screen's teardown that every end shares.
#pragma once

// Set once the screen is up; the ends of a run take the screen down only then.
extern int ui_active;

// Takes the screen down and restores the console log level, once: the normal end,
// the exit path and a signal during a command all come through here.
void screen_teardown();
// Whether screen_teardown has run.
bool screen_is_down();

// Takes the screen down, restores the console log level, logs the exit and ends
// the process with `code`.
[[noreturn]] void exit_installer(int code);

// Logs "Error: <message>", shows it in the Error dialog with " Exit ", then takes
// the exit path. The format is a (translated) literal of the program.
[[noreturn]] void fail_and_exit(int code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
