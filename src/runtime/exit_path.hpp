// The one exit path of a run that does not reach its normal end, the fatal-error
// report that leads into it, and the take-down that every end shares.
#pragma once

// What the ends of a run need of the screen: taking it down, and the Error dialog.
struct screen_ends {
    void (*finish)();
    void (*show_error)(const char* title, const char* text, const char* button_label);
};
// The screen hands its ends over right after it came up: from then on (`ui_active`)
// every end takes it down, and a fatal error is shown on it.
void screen_came_up(screen_ends ends);

// Takes the screen down and restores the console log level, once, when the screen
// is up: a signal during a command comes through here before the command has ended.
void screen_teardown();
// Whether screen_teardown has taken the screen down.
bool screen_is_down();

// Every end of a run, the normal one and the exit path: screen_teardown, then the
// console log level restored also without a screen (every run lowers it).
void run_teardown();

// Takes the run down, logs the exit and ends the process with `code`.
[[noreturn]] void exit_installer(int code);

// Logs "Error: <message>", shows it in the Error dialog with " Exit " (on standard
// error while no screen is up), then takes the exit path. The format is a
// (translated) literal of the program.
[[noreturn]] void fail_and_exit(int code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
