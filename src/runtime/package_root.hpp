// The package root the installer runs from: found from the executable's own path,
// proven to have the package's layout, and trusted only when nobody but root (or the
// user sudo names) can change it or any folder above it.
#pragma once

#include <optional>
#include <string>

// The package root: the parent of the folder that holds the running executable, as
// the kernel names it (never argv[0], which the caller chooses). Says why on standard
// error and gives nothing when the kernel does not name it.
std::optional<std::string> package_root_of_executable();

// Whether `root` has the package's layout: the executable lies in its installer/
// folder and its install script is a regular file. Says which is missing on standard
// error.
bool package_layout_present(const std::string& root);

// Whether root can run the package's scripts: the package root, every folder above
// it and every entry in the tree are owned by root or by the user sudo names
// (SUDO_UID), and none of them is writable by group or others (a folder above the
// root may be, when it is root's and sticky, as /tmp is). Says which path fails on
// standard error.
bool package_root_trusted(const std::string& root);
