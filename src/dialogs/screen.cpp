// The newt screen itself: start, backdrop, its layout after a resize, and end, which
// it registers with the run's teardown as it comes up (and its Error dialog with the
// exit path).
#include "dialogs/screen.hpp"

#include <newt.h>
#include <slang.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "dialogs/dialogs.hpp"
#include "runtime/exit_path.hpp"
#include "runtime/teardown.hpp"

namespace {

// The backdrop as drawn, to draw it again on a screen laid out anew.
std::string backdrop_root_text;
bool backdrop_drawn = false;

// The size the terminal library's screen buffer was laid out for.
int laid_rows = 0;
int laid_cols = 0;

void remember_layout() {
    laid_rows = SLtt_Screen_Rows;
    laid_cols = SLtt_Screen_Cols;
}

void screen_finish() { newtFinished(); }

}  // namespace

void screen_start() {
    // newtInit's result is not examined: a terminal that cannot be driven ends the
    // process inside the terminal library.
    newtInit();
    newtCls();
    remember_layout();
    // A termination signal during a command gives the terminal back at once.
    teardown_register(screen_finish, TEARDOWN_AT_ONCE_ON_SIGNAL);
    screen_came_up(show_error);
}

void screen_resume() {
    // The shell that had the terminal meanwhile gave it its own modes (and may have
    // written on it): the terminal library takes them as the ones to give back at the
    // end, sets its own again and draws the whole screen anew.
    SLang_reset_tty();
    SLang_init_tty(0, 0, 0);
    SLsmg_touch_lines(0, static_cast<unsigned int>(SLtt_Screen_Rows));
    SLsmg_refresh();
}

void screen_backdrop(const char* root_text, const char* help_line) {
    newtPushHelpLine(help_line);
    newtDrawRootText(0, 0, root_text);
    backdrop_root_text = root_text;
    backdrop_drawn = true;
}

// newt re-reads the terminal's size after a resize and centres new windows for it,
// but keeps the terminal library's screen buffer at the size of its start: the help
// line stays on its old row and a grown terminal clips new windows. So before a
// window opens, a terminal whose size changed gets a buffer of its size, cleared, with
// the backdrop drawn again.
void screen_follow_resize() {
    winsize size{};
    if (laid_rows == 0 || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 ||
        size.ws_col == 0)
        return;
    if (size.ws_row == laid_rows && size.ws_col == laid_cols) return;
    SLtt_get_screen_size();
    SLsmg_reinit_smg();
    remember_layout();
    newtCls();
    if (backdrop_drawn) {
        newtDrawRootText(0, 0, backdrop_root_text.c_str());
        newtRedrawHelpLine();
    }
}
