// Small fixtures for the runtime tests: a scratch folder and whole-file reads and
// writes (the test support's), a check of install log bytes entry by entry (literal
// texts, a pattern only for each timestamp), and a way to run code in a child.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QVX_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QVX_UNDER_SANITIZER 1
#endif
#endif
#ifndef QVX_UNDER_SANITIZER
#define QVX_UNDER_SANITIZER 0
#endif

namespace runtime_test {

// A scratch folder, removed with everything in it; `dir / "name"` is a path in it.
struct ScratchDir {
    rig::TempDir dir{"qvx-runtime"};
    std::filesystem::path path{dir.path()};
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

using rig::read_file;
using rig::write_file;

// "2024-03-05T14:07:09+0100: ": the timestamp and the separator of every entry.
inline constexpr std::size_t STAMP_LENGTH = 26;

inline bool is_stamp(const std::string& piece) {
    static const std::regex stamp(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}[+-]\d{4}: )");
    return std::regex_match(piece, stamp);
}

// Shows a log in the failure message with its bytes escaped, so that a missing or
// extra newline is visible.
inline std::string printable(const std::string& bytes, std::size_t limit = 2000) {
    std::ostringstream out;
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        unsigned char c = bytes[i];
        if (c == '\n')
            out << "\\n\n";
        else if (c >= 32 && c < 127)
            out << c;
        else
            out << "\\x" << std::hex << int(c) << std::dec;
    }
    if (bytes.size() > limit) out << "... (" << bytes.size() << " bytes)";
    return out.str();
}

// The log holds exactly these entries: each a timestamp with ": ", then the text's
// literal bytes.
inline testing::AssertionResult log_holds(const std::string& log,
                                          const std::vector<std::string>& texts) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (log.size() < at + STAMP_LENGTH || !is_stamp(log.substr(at, STAMP_LENGTH))) {
            return testing::AssertionFailure()
                   << "entry " << i << " has no timestamp at byte " << at << "; log:\n"
                   << printable(log);
        }
        at += STAMP_LENGTH;
        if (log.compare(at, texts[i].size(), texts[i]) != 0) {
            return testing::AssertionFailure()
                   << "entry " << i << " is not \"" << printable(texts[i], 200) << "\"; log:\n"
                   << printable(log);
        }
        at += texts[i].size();
    }
    if (at != log.size()) {
        return testing::AssertionFailure()
               << "the log goes on after " << texts.size() << " entries; log:\n"
               << printable(log);
    }
    return testing::AssertionSuccess();
}

// Runs `body` in a forked child that ends with the body's result (125 when it throws,
// so that the child never goes on running the other tests); returns the child's wait
// status.
inline int run_in_child(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        int result = 125;
        try {
            result = body();
        } catch (...) {
        }
        _exit(result);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

}  // namespace runtime_test
