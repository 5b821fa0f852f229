#include "support/records.hpp"

#include <cstdio>
#include <iterator>
#include <regex>

namespace rig {

std::vector<std::string> log_entries(const std::string& log) {
    // An entry starts wherever a timestamp prefix stands, at a line's start or after
    // an entry that did not end its line.
    static const std::regex prefix(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}[+-]\d{4}: )");
    std::vector<std::string> entries;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), prefix);
         it != std::sregex_iterator(); ++it) {
        auto next = std::next(it);
        std::size_t from = it->position() + it->length();
        std::size_t to = next == std::sregex_iterator() ? log.size() : next->position();
        entries.push_back(log.substr(from, to - from));
    }
    return entries;
}

std::vector<int> printk_levels(const std::string& text) {
    std::vector<int> values;
    int value = 0;
    int used = 0;
    for (const char* p = text.c_str(); std::sscanf(p, "%d%n", &value, &used) == 1; p += used) {
        values.push_back(value);
    }
    return values;
}

}  // namespace rig
