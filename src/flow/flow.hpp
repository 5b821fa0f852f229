// Installer flow: the program's start-up in the package root, the steps of one run
// with all of its screens, and the normal end with the optional reboot.
#pragma once

inline constexpr int ACTION_INSTALL = 1;
inline constexpr int ACTION_UPGRADE = 2;
inline constexpr int ACTION_REMOVE = 3;
inline constexpr const char* INSTALLED_COPY = "/usr/lib/quorvex-tools/install";

// The operation of the run: ACTION_INSTALL until the action list says otherwise.
extern int action;

// The whole program: start-up, the run, the normal end. Returns the exit status.
int installer_main(int argc, char** argv);

// The body of one run: 1 when a reboot was offered and chosen, else 0. Does not
// return when the user cancels or a step fails.
int run_installation();

void show_welcome();
int tools_installed();
int choose_action();
void perform_operation();
void run_operation_script();
const char* action_verb(int action_code);
int announce_completion(int action_code, int reboot_offer);
