// The run's settings: where the install log goes, which component the
// package-manager script resolves and where an installation leaves the tools. All
// start unset; start-up gives them their
// defaults, once, and nothing changes them afterwards.
#pragma once

#include <optional>
#include <string>

inline constexpr const char* DEFAULT_LOG_PATH = "/var/log/quorvex-tools-install.log";
inline constexpr const char* DEFAULT_COMPONENT_NAME = "gtools";
inline constexpr const char* DEFAULT_INSTALLED_TREE = "/usr/lib/quorvex-tools";

// Path of the install log; while it is unset, log entries are dropped.
extern std::optional<std::string> log_path;
// The component whose packages the package-manager script resolves.
extern std::optional<std::string> component_name;
// The installed tree: the folder an installation fills.
extern std::optional<std::string> installed_tree;

// Gives each setting that is still unset its default; start-up calls it before the
// first log entry.
void apply_default_settings();

// A setting's value for a message or a command line, as start-up left it. Only code
// run without start-up (a unit test) finds one unset, and gets an empty text.
const char* setting_text(const std::optional<std::string>& setting);
