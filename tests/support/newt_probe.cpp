// A small newt program for the rig's own tests: a window with two buttons, the
// focus on the second, whose exit status tells how the form ended (1 first button,
// 2 second button, 3 the form's hot key F12, 0 anything else).
#include <newt.h>

int main() {
    newtInit();
    newtCls();
    newtDrawRootText(0, 0, "Rig probe");
    newtCenteredWindow(40, 6, "Probe");
    newtComponent first = newtButton(2, 1, "First");
    newtComponent second = newtButton(20, 1, "Second");
    newtComponent form = newtForm(nullptr, nullptr, 0);
    newtFormAddComponents(form, first, second, nullptr);
    newtFormSetCurrent(form, second);
    newtComponent ended = newtRunForm(form);
    int status = ended == first ? 1 : ended == second ? 2 : ended == form ? 3 : 0;
    newtFormDestroy(form);
    newtFinished();
    return status;
}
