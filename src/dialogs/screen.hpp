// The newt screen's layout, private to src/dialogs: the dialog kinds and building
// blocks call it before a window opens.
#pragma once

// Lays the screen out anew when the terminal was resized since it last was; called
// before every window opens.
void screen_follow_resize();

// After a stop and continue: the terminal's modes set again and the screen redrawn.
void screen_resume();
