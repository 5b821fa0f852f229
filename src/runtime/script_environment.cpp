// The installer's environment made fit for root: locale names, terminfo from the
// system only, and the fixed environment of the package's scripts.
#include "runtime/script_environment.hpp"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// Edits the process environment in place and builds a separate copy of it for scripts. The copy is
// a snapshot taken once, so environment_sanitize has to run before the first script_environment
// call for its removals to show there. The HOME change is temporary and spans one callback.
extern char** environ;

namespace {

constexpr const char* SCRIPT_PATH =
    "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

bool name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '@' || c == '.';
}

// A locale value: language names only, never a path. In LANGUAGE names are separated
// by ':'.
bool language_names(const char* value, bool list) {
    // An empty value passes. "de_DE.UTF-8" passes too, while "../x" fails at the slash.
    for (const char* c = value; *c != '\0'; ++c) {
        if (name_character(*c)) continue;
        if (list && *c == ':') continue;
        return false;
    }
    return true;
}

bool is_locale_variable(const std::string& name) {
    return name == "LANGUAGE" || name == "LANG" || name.rfind("LC_", 0) == 0;
}

// Whether a scripts' environment leaves the entry out.
bool dropped_for_scripts(const char* entry) {
    const char* equals = std::strchr(entry, '=');
    // An entry without '=' is taken whole as its name.
    std::string name(
        entry, equals != nullptr ? static_cast<std::size_t>(equals - entry) : std::strlen(entry));
    return name == "PATH" || name.rfind("LD_", 0) == 0 || name == "IFS" || name == "ENV" ||
           name == "BASH_ENV" || name == "CDPATH";
}

}  // namespace

void environment_sanitize() {
    // Names are gathered first because unsetenv shifts the entries of environ, which would make
    // the walk skip some.
    std::vector<std::string> unfit;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (equals == nullptr) continue;
        std::string name(*entry, static_cast<std::size_t>(equals - *entry));
        if (name == "TERMINFO" || name == "TERMINFO_DIRS" ||
            (is_locale_variable(name) && !language_names(equals + 1, name == "LANGUAGE")))
            unfit.push_back(name);
    }
    for (const std::string& name : unfit) unsetenv(name.c_str());
}

char* const* script_environment() {
    static std::vector<std::string> entries;
    static std::vector<char*> pointers;
    // The closing null pointer keeps this non-empty after the first build, so later environment
    // changes are not picked up.
    if (pointers.empty()) {
        entries.emplace_back(SCRIPT_PATH);
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
            if (!dropped_for_scripts(*entry)) entries.emplace_back(*entry);
        // Pointers are taken only once entries is complete: growing the vector moves its strings
        // and would leave earlier pointers dangling.
        for (std::string& entry : entries) pointers.push_back(entry.data());
        pointers.push_back(nullptr);
    }
    return pointers.data();
}

void without_home_terminfo(void (*start)()) {
    // Holds a copy, since getenv's pointer may not outlast unsetenv; an unset HOME stays unset, an
    // empty one returns empty.
    std::optional<std::string> home;
    if (const char* value = std::getenv("HOME")) home = value;
    unsetenv("HOME");
    start();
    if (home) setenv("HOME", home->c_str(), 1);
}
