// The points where a run meets its user, one entry each. The flow asks here and
// never knows who answers: the dialogs on the terminal, the plain lines of a run
// without questions, or a test's script. Start-up picks one, once.
#pragma once

#include <optional>
#include <string>

#include "prereq/package_states.hpp"
#include "runtime/command_runner.hpp"

// The operations a run can perform.
inline constexpr int ACTION_INSTALL = 1;
inline constexpr int ACTION_UPGRADE = 2;
inline constexpr int ACTION_REMOVE = 3;

// Every entry that "ends the run" does so through the exit path and does not return.
struct frontend {
    // ---- start and finish ---------------------------------------------------------
    // Whether the run can be had where it was started; says why on standard error
    // when not. Asked before anything has changed.
    bool (*can_run)();
    // The status to end with when another installer holds the lock.
    int (*locked_status)();
    // Brings the frontend up once the run has begun (the log entry is written).
    void (*start)();
    // The status of a run that reached its normal end; `reboot_started` is true when
    // the restart was asked for and its command succeeded.
    int (*end_status)(bool reboot_started);

    // ---- the steps ----------------------------------------------------------------
    void (*welcome)();  // returns to go on, ends the run on a cancel
    // The action asked for before the run (ACTION_REMOVE, or ACTION_UPGRADE for
    // "install or upgrade, as the machine needs"); 0 when the user is asked later.
    // A run whose action is known up front ends when there is nothing to do.
    int (*action_up_front)();
    // Says that `action` has nothing to do and ends the run (null where no action is
    // known up front).
    void (*nothing_to_do)(int action);
    // A newer version than this one is installed (`installed`, as recorded), and the
    // action known up front would replace it: returns to go on, ends the run when the
    // downgrade is not allowed (null: goes on, as where the user chooses the action).
    void (*newer_installed)(const std::string& installed);
    int (*choose_action)();  // ACTION_UPGRADE or ACTION_REMOVE
    // The checks of the system run (`running` true) or are over (false, before the
    // next question or notice).
    void (*checking)(bool running);
    void (*requirements_met)();
    // After the X server probe (`present` non-zero when one may run): returns to go
    // on, ends the run when the user does not consent.
    void (*xserver)(int present, int action);
    void (*no_packages_needed)();
    // The missing distribution packages (the script's list): returns to install
    // them, ends the run otherwise.
    void (*install_packages)(const std::string& list);
    // What turns while the package manager installs; null for nothing.
    companion_routine progress;
    // Seconds the next run of the installation may wait for another package
    // manager's locks.
    int (*lock_wait)();
    // The package manager was busy on `attempt` (1-based), `holder` its state line
    // when the script named the holder: returns to try again, ends the run otherwise.
    void (*busy)(int attempt, const std::optional<pm_state>& holder);
    // The installation stopped on a state the script named: ends the run with the
    // report's sentence.
    void (*packages_blocked)(const package_state_report& report);
    void (*operation_start)(int action);
    void (*operation_end)(int action);
    void (*recommend)(const std::string& list);  // the packages the script recommends
    // The completion: 1 when the machine is to be restarted now.
    int (*completion)(int action, int reboot_offer);
};
