// For test programs that change what only the sandbox makes private (the console log
// levels, /run/lock): the state folder of the sandbox they run in, and a main that
// refuses to run their cases anywhere else.
#pragma once

#include <string>

namespace rig {

// A path in the state folder of the sandbox this program runs in.
std::string sandbox_state(const std::string& name);

// Runs the GoogleTest cases inside tools/sandbox; elsewhere says so on standard error
// and gives 1 without running any.
int run_tests_only_in_sandbox(int argc, char** argv, const char* program);

}  // namespace rig
