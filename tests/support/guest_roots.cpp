/*
 * Gets a distribution root by running the roots tool and reading the path it prints; the
 * one-argument form turns a failure into a test failure.
 */
#include "support/guest_roots.hpp"

#include <gtest/gtest.h>

namespace rig {

std::string cached_root(const std::string& name, std::string& error) {
    CommandResult r = run_command({roots_tool(), "ensure", name});
    // The path is the last line; what comes before is the build's progress.
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    // With a single line rfind gives npos, and npos + 1 wraps to 0, so the whole output is taken.
    std::string last = out.substr(out.rfind('\n') + 1);
    if (r.status != 0 || last.empty() || last[0] != '/') {
        error =
            "tools/roots ensure " + name + " failed (" + std::to_string(r.status) + "): " + r.out;
        return "";
    }
    return last;
}

std::string cached_root(const std::string& name) {
    std::string error;
    std::string root = cached_root(name, error);
    EXPECT_FALSE(root.empty()) << error;
    return root;
}

std::string roots_tool() { return QVX_ROOTS_TOOL; }

}  // namespace rig
