/*
 * Takes apart the text a run recorded. One timestamp pattern serves both readers of the log:
 * log_entries() searches for it and cuts the log at each match, while log_holds() walks the log
 * from byte 0, expecting a stamp and a given text in turn. The failures of log_holds() show the
 * log through printable().
 */
#include "support/log_reader.hpp"

#include <cstdio>
#include <iterator>
#include <regex>
#include <sstream>

namespace rig {

namespace {

const std::regex& stamp() {
    static const std::regex pattern(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}[+-]\d{4}: )");
    return pattern;
}

}  // namespace

bool is_stamp(const std::string& piece) { return std::regex_match(piece, stamp()); }

std::vector<std::string> log_entries(const std::string& log) {
    // An entry starts wherever a timestamp prefix stands, at a line's start or after
    // an entry that did not end its line.
    std::vector<std::string> entries;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), stamp());
         it != std::sregex_iterator(); ++it) {
        auto next = std::next(it);
        // A log of one stamp and a two-letter line gives from 26 and to 29. Text before the first
        // stamp belongs to no entry.
        std::size_t from = it->position() + it->length();
        std::size_t to = next == std::sregex_iterator() ? log.size() : next->position();
        entries.push_back(log.substr(from, to - from));
    }
    return entries;
}

testing::AssertionResult log_holds(const std::string& log, const std::vector<std::string>& texts) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The length is checked first, so substr() and compare() never start past the end.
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

std::string printable(const std::string& bytes, std::size_t limit) {
    std::ostringstream out;
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        // Unsigned, so that a byte such as 0xC3 prints as \xc3 and not as the long hex form of a
        // negative int.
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

std::vector<int> printk_levels(const std::string& text) {
    std::vector<int> values;
    int value = 0;
    int used = 0;
    // %n stores how many characters were read, leading blanks included, and is not counted in the
    // result; "7\t4" advances by 1, then by 2. The end or a non-number stops the loop.
    for (const char* p = text.c_str(); std::sscanf(p, "%d%n", &value, &used) == 1; p += used) {
        values.push_back(value);
    }
    return values;
}

}  // namespace rig
