// The body of one run: welcome, the action, checks and prerequisites, the X server
// warning, the operation and the completion dialog with its reboot offer.
#pragma once

inline constexpr int ACTION_INSTALL = 1;
inline constexpr int ACTION_UPGRADE = 2;
inline constexpr int ACTION_REMOVE = 3;

// The operation of the run: ACTION_INSTALL until the action list says otherwise.
extern int action;

// Whether the tools are installed: the installed copy is a regular file.
int tools_installed();

// The body of one run: 1 when a reboot was offered and chosen, else 0. Does not
// return when the user cancels or a step fails.
int run_installation();
