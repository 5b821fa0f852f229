// What the user is told when the package-manager script names the state that stood
// in the way of the package step: one translated sentence that names the fix, and
// whether the run ends as failed or as needing a restart. Pure: nothing here draws.
#pragma once

#include <optional>
#include <string>

#include "prereq/package_protocol.hpp"

struct package_state_report {
    bool restart_needed = false;  // the fix is a restart into another kernel
    std::string text;
};

// The sentence for `state` (any state but busy), with the package `list` the script
// printed (its markers become bullets here) and the install log's path; nothing for a
// state this installer does not know, which then reads as the failure it was.
std::optional<package_state_report> package_state_text(const pm_state& state,
                                                       std::optional<std::string> list,
                                                       const char* log_path);

// The texts of a busy package manager, naming the holder when the script named it:
// the Retry question, the end after the last attempt, and the unattended run's line
// while it waits (`minutes` left).
std::string busy_question(const std::optional<pm_state>& state);
std::string still_busy_text(const std::optional<pm_state>& state);
std::string busy_wait_line(const std::optional<pm_state>& state, int minutes);
