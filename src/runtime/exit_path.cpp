// The one exit path of a run that does not reach its normal end and the fatal-error
// report that leads into it: the Error dialog while a screen is up, standard error
// before, and the run's teardown before the process ends.
#include "runtime/exit_path.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/format.hpp"
#include "common/i18n.hpp"
#include "runtime/install_log.hpp"

namespace {

// Set once the screen is up, never cleared: a fatal error is shown on it from then.
int ui_active = 0;
// The screen's Error dialog, as it handed it over.
error_dialog screen_error = nullptr;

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

void screen_came_up(error_dialog show_error) {
    screen_error = show_error;
    ui_active = 1;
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
        // Without a screen (the unattended run) the message goes to standard error,
        // its sentences whole: the breaks made for the dialog's width taken out.
        if (ui_active)
            screen_error(_("Error"), message.c_str(), _(" Exit "));
        else
            std::fprintf(stderr, "%s\n", joined_for_terminal(plain_lines(message)).c_str());
    } catch (...) {
        // Out of memory while reporting: the exit below must happen all the same.
    }
    exit_installer(code);
}
