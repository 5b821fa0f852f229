// Package prerequisites: which distribution packages are missing, one run of their
// installation through the package's package-manager script, and the report of an
// installation that failed. Whether to install and how often to retry is the flow's.
#pragma once

#include <optional>
#include <string>

#include "prereq/package_protocol.hpp"
#include "runtime/command_runner.hpp"

// How often the installation runs while another package manager holds the system.
inline constexpr int PM_MAX_ATTEMPTS = 5;

// The list of missing packages to install, or nothing when the installation can go
// on without the package step. Ends the run when the script cannot tell.
std::optional<std::string> find_missing_packages();

// One run of the installation, `progress` turning meanwhile (when not null), the
// script waiting up to `lock_wait` seconds for another package manager. Returns the
// script's status; `output` holds this run's package lists only, `state` the state
// it named (see package_protocol.hpp).
int install_missing_packages(std::optional<std::string>& output, std::optional<pm_state>& state,
                             companion_routine progress, int lock_wait);

// Ends the run for an installation that did not succeed, naming the packages when
// the script listed them in `output`.
[[noreturn]] void fail_package_installation(const std::optional<std::string>& output);
