// Reading what a sandboxed run recorded: the install log split into its entries or
// checked byte for byte against the entries' texts, and the console log levels the
// run left.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace rig {

// "2024-03-05T14:07:09+0100: ": the timestamp and the separator of every entry.
inline constexpr std::size_t STAMP_LENGTH = 26;

// Whether `piece` is exactly one entry's timestamp and separator.
bool is_stamp(const std::string& piece);

// The texts of the log's entries, in order, each without its timestamp and ": ".
std::vector<std::string> log_entries(const std::string& log);

// The log holds exactly these entries: each a timestamp with ": ", then the text's
// literal bytes.
testing::AssertionResult log_holds(const std::string& log, const std::vector<std::string>& texts);

// A log for a failure message, its bytes escaped so that a missing or extra newline
// is visible; at most `limit` bytes of it.
std::string printable(const std::string& bytes, std::size_t limit = 2000);

// The integers of a printk text, in order ("7\t4 1 7\n" gives 7, 4, 1, 7).
std::vector<int> printk_levels(const std::string& text);

}  // namespace rig
