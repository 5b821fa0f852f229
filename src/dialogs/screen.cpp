// The newt screen itself: start, backdrop and end.
#include <newt.h>

#include "dialogs/dialogs.hpp"

void screen_start() {
    // newtInit's result is not examined: a terminal that cannot be driven ends the
    // process inside the terminal library.
    newtInit();
    newtCls();
}

void screen_finish() { newtFinished(); }

void screen_backdrop(const char* root_text, const char* help_line) {
    newtPushHelpLine(help_line);
    newtDrawRootText(0, 0, root_text);
}
