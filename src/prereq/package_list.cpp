// The readings of a package list, the text the package-manager script prints
// ('m gcc', 'o dkms', one package a line). Pure functions: nothing here draws or runs.
#include "prereq/package_list.hpp"

#include <cctype>
#include <optional>
#include <string>

namespace {

// <cctype> in the current locale (start-up takes it from the environment); the
// cast keeps bytes above 127 from reaching it as negative values.
bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

bool package_list_empty(const std::optional<std::string>& list) {
    if (!list) return true;
    for (char c : *list) {
        if (c == '\0') break;  // the captured text ends at its first NUL
        if (is_alnum(c)) return false;
    }
    return true;
}

bool package_list_names_missing(const std::optional<std::string>& list) {
    return list && !list->empty() && list->front() == 'm';
}

void package_list_to_bullets(std::string& list) {
    // One bullet per line at most, at the first marker letter followed by white
    // space, wherever it stands in the line. The character after the last one is
    // the terminator, which is not white space, so a final lone marker stays.
    bool line_has_no_bullet = true;
    for (std::size_t i = 0; i < list.size() && list[i] != '\0'; ++i) {
        char c = list[i];
        char next = i + 1 < list.size() ? list[i + 1] : '\0';
        if (c == '\n') {
            line_has_no_bullet = true;
        } else if (line_has_no_bullet && (c == 'm' || c == 'o') && is_space(next)) {
            list[i] = '-';
            line_has_no_bullet = false;
        }
    }
}

std::string package_names(std::string list) {
    package_list_to_bullets(list);
    std::string names;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find('\n', start);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(start, end - start);
        start = end + 1;
        std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        if (line.compare(first, 2, "- ") == 0 || line.compare(first, 2, "-\t") == 0) first += 2;
        std::size_t last = line.find_last_not_of(" \t\r");
        if (last < first) continue;
        if (!names.empty()) names += ", ";
        names += line.substr(first, last - first + 1);
    }
    return names;
}
