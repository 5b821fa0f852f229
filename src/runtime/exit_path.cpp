// The one exit path of a run that does not reach its normal end, the fatal-error
// report that leads into it, and the take-down of the screen and the console log level.
#include "runtime/exit_path.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/format.hpp"
#include "common/i18n.hpp"
#include "runtime/console_level.hpp"
#include "runtime/install_log.hpp"

namespace {

// Set once the screen is up, never cleared; the ends of a run take the screen down
// only then.
int ui_active = 0;
// The screen's ends, as it handed them over.
screen_ends screen_calls;
bool screen_down = false;

// `text` fit for standard error: control characters (escape sequences from a
// script's output among them) become '?'; line breaks stay.
std::string plain_lines(std::string text) {
    for (char& c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c != '\n' && (byte < 0x20 || byte == 0x7f)) c = '?';
    }
    return text;
}

}  // namespace

void screen_came_up(screen_ends ends) {
    screen_calls = ends;
    ui_active = 1;
}

void screen_teardown() {
    if (!ui_active || screen_down) return;
    screen_down = true;
    screen_calls.finish();
    console_level_restore();
}

bool screen_is_down() { return screen_down; }

void run_teardown() {
    screen_teardown();
    console_level_restore();
}

void exit_installer(int code) {
    run_teardown();
    // Nothing may keep the process from ending with its code, not even a log entry
    // that fails for want of memory.
    try {
        log_write("Exiting with code %d\n", code);
    } catch (...) {
    }
    std::exit(code);
}

void fail_and_exit(int code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // format_whole_v gives an empty text rather than throwing when memory runs out.
    std::string message = format_whole_v(format, args);
    va_end(args);
    try {
        log_write("Error: %s\n", message.c_str());
        // Without a screen the message goes to standard error.
        if (ui_active)
            screen_calls.show_error(_("Error"), message.c_str(), _(" Exit "));
        else
            std::fprintf(stderr, "%s\n", plain_lines(message).c_str());
    } catch (...) {
        // Out of memory while reporting: the exit below must happen all the same.
    }
    exit_installer(code);
}
