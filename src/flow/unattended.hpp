// The unattended run: the interactive run's steps and decisions without a screen.
// At each point where the interactive run shows a dialog, the flow asks here
// instead: a plain line per step on standard output, the answer from the options.
#pragma once

#include <string>

#include "flow/command_line.hpp"

// The exit statuses of an unattended run.
inline constexpr int UNATTENDED_DONE = 0;
inline constexpr int UNATTENDED_FAILED = 1;
inline constexpr int UNATTENDED_USAGE = 2;
inline constexpr int UNATTENDED_REBOOT_NEEDED = 3;
inline constexpr int UNATTENDED_NOTHING_TO_DO = 4;
inline constexpr int UNATTENDED_BUSY = 5;

// The options of this run when it is unattended; null for the interactive run.
extern const unattended_options* unattended;

// The lines of the steps that show no dialog; nothing in the interactive run.
void unattended_requirements_met();
void unattended_no_packages_needed();

// ---- the points where the interactive run shows a dialog ----------------------------
// In place of the welcome page: ends the run with "nothing to do" when the tools
// are installed in this version, or when a removal finds nothing installed, unless
// an interrupted run of the install script left its staging folder; fails when a
// newer version is installed and the options do not allow a downgrade.
void unattended_begin();
int unattended_choose_action();  // ACTION_UPGRADE or ACTION_REMOVE
// A removal that unattended_begin let go on though nothing is installed: an
// interrupted run is to be finished.
bool unattended_finishes_removal();
void unattended_xserver(int xserver);                // goes on, or fails when not accepted
void unattended_install_packages(std::string list);  // goes on, or fails naming them
void unattended_busy_pause(int attempt);             // the package manager was busy
[[noreturn]] void unattended_busy_exhausted();       // ... on its last attempt too
void unattended_operation(int action);               // the operation starts
void unattended_recommend(std::string list);
// In place of the completion dialog: 1 when the machine is to be restarted now.
int unattended_completion(int action, int reboot_offer);

// The status of an unattended run that reached its end; `rebooted` is true when
// the restart was requested and the request succeeded.
int unattended_status(bool rebooted);
