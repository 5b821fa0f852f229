// Quoting for the shell: a value the shell takes literally stays as it is, any other
// goes in single quotes with its own single quotes spelled out.
#include "runtime/shell_word.hpp"

std::string shell_word(const std::string& value) {
    bool plain = !value.empty();
    for (char c : value) {
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '/' || c == '.' || c == '-' || c == '_' || c == '+' || c == ',' ||
                    c == ':' || c == '=' || c == '@';
        if (!safe) plain = false;
    }
    if (plain) return value;
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}
