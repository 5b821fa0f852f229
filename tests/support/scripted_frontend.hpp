// A scripted frontend and shell for playing the installer's flow in-process: every
// point where the run meets its user, and every command it runs, is answered from a
// script and recorded as one step. A run is played in a child process (the run's
// ends leave through exit()), in milliseconds, without a terminal or a script of
// the package ever running.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace rig {

// The played run's installed tree, as the steps and the script's commands name it:
// the removal's command line is "<tree>/install --remove". The played run's log
// (FlowPlay::log) is named as the install log.
inline const std::string PLAYED_TREE = "<tree>";

// One command's answer: its exit status and its standard output ("" for none).
struct CommandAnswer {
    int status = 0;
    std::string output;
};

// The answers of the frontend, and of the shell per command line (the last answer
// of a command repeats; a command without answers exits 0 printing nothing).
struct FlowScript {
    bool installed = false;   // the installed tree holds a copy of the install script
    std::string version;      // its recorded version; "" for none
    int action_up_front = 0;  // ACTION_* given before the run; 0: asked on the list
    int choice = 2;           // the action list's answer; 0 cancels (status 0)
    bool welcome_cancelled = false;
    bool xserver_refused = false;      // the X server question is declined (status 0)
    bool packages_refused = false;     // the package question is declined (status 0)
    int busy_retries = -1;             // retries agreed before a cancel; -1: always
    bool busy_exhausted_ends = false;  // the last busy run ends the run with status 5
    int completion = 0;                // the completion's answer: 1 restarts
    std::map<std::string, std::vector<CommandAnswer>> commands;
};

// What a played run did: its steps in order, how it ended and what it said.
struct FlowPlay {
    // "welcome", "run ./install --check -> 0", ...; a line break in a step's text
    // (a package list's) is written as the two characters "\n".
    std::vector<std::string> steps;
    int status = -1;        // the exit status (-1: killed by a signal)
    bool returned = false;  // the flow returned (the normal end)
    bool reboot = false;    // ... with a reboot chosen
    std::string err;        // standard error: the failure reports
    std::string log;        // the install log
};

// Plays one run of the flow with `script` answering.
FlowPlay play_flow(const FlowScript& script);

}  // namespace rig
