// Bare distribution roots and release tarballs for tests that run the installer as
// a guest would: the cached roots of tools/roots, and a command runner that collects
// what a helper program prints.
#pragma once

#include <string>
#include <vector>

namespace rig {

struct CommandResult {
    int status = -1;  // exit status, -1 when it did not end normally
    std::string out;  // standard output and standard error together
};

// Runs argv (argv[0] a path) with a clean environment and collects its output.
CommandResult run_command(const std::vector<std::string>& argv,
                          const std::string& path = "/usr/sbin:/usr/bin:/sbin:/bin");

// The sandbox enters a root only for root: an ordinary user's namespace cannot lay
// an overlay over the root's files, which it does not own.
inline constexpr const char* kRootsNeedRoot =
    "entering a distribution root needs root (the sandbox refuses otherwise)";

// The cached root named `name` (a recipe of tools/roots), built first when missing;
// empty with `error` set when it cannot be had.
std::string cached_root(const std::string& name, std::string& error);

std::string roots_tool();  // tools/roots

}  // namespace rig
