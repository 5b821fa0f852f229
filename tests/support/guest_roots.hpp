// Bare distribution roots for tests that run the installer as a guest would: the
// cached roots of tools/roots (whose commands run through support/process).
#pragma once

#include <string>

#include "support/process.hpp"

namespace rig {

// The sandbox enters a root only for root: an ordinary user's namespace cannot lay
// an overlay over the root's files, which it does not own.
inline constexpr const char* kRootsNeedRoot =
    "entering a distribution root needs root (the sandbox refuses otherwise)";

// The cached root named `name` (a recipe of tools/roots), built first when missing;
// empty with `error` set when it cannot be had.
std::string cached_root(const std::string& name, std::string& error);
// The same for a test: empty, with a failure of the test saying why, when it cannot
// be had.
std::string cached_root(const std::string& name);

std::string roots_tool();  // tools/roots

}  // namespace rig
