/*
 * Runs a test program's gtest suite only when the environment names a sandbox state folder, and
 * builds the paths of files in that folder.
 */
#include "support/sandbox_only.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace rig {

namespace {

// The sandbox names its state folder to the command it runs.
const char* state_folder() { return std::getenv("QVX_SANDBOX_STATE"); }

}  // namespace

std::string sandbox_state(const std::string& name) {
    const char* folder = state_folder();
    return std::string(folder != nullptr ? folder : "") + "/" + name;
}

int run_tests_only_in_sandbox(int argc, char** argv, const char* program) {
    // Checked before gtest starts, so a refusal runs no test; a variable set but empty passes.
    if (state_folder() == nullptr) {
        std::fprintf(stderr,
                     "%s: refusing to run outside tools/sandbox (QVX_SANDBOX_STATE is unset)\n",
                     program);
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace rig
