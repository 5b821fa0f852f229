// Reading what a sandboxed run recorded: the install log split into its entries, and
// the console log levels the run left.
#pragma once

#include <string>
#include <vector>

namespace rig {

// The texts of the log's entries, in order, each without its timestamp and ": ".
std::vector<std::string> log_entries(const std::string& log);

// The integers of a printk text, in order ("7\t4 1 7\n" gives 7, 4, 1, 7).
std::vector<int> printk_levels(const std::string& text);

}  // namespace rig
