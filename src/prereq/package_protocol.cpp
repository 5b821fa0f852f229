// The package-manager script's two command lines, composed with their values quoted
// for the shell, the reading of its state line, and the paths in the installed tree.
#include "prereq/package_protocol.hpp"

#include "common/format.hpp"
#include "runtime/command_runner.hpp"
#include "runtime/run_settings.hpp"

std::string pm_check_command(const std::string& component) {
    // The path is relative, so the command works only from the package root.
    return format_bounded("./installer/pm.sh --check %s", shell_word(component).c_str());
}

std::string pm_install_command(const std::string& component, const std::string& log_file,
                               int lock_wait_seconds) {
    std::string line = format_bounded("./installer/pm.sh --install %s --logfile %s",
                                      shell_word(component).c_str(), shell_word(log_file).c_str());
    // Zero or a negative wait adds nothing; 1800 ends the line with " --lock-wait 1800".
    if (lock_wait_seconds > 0) line += " --lock-wait " + std::to_string(lock_wait_seconds);
    return line;
}

// Scans line by line and takes only the first tagged one. From "m gcc\n! busy 812 apt\n" it leaves
// "m gcc\n" in `output` and returns name "busy", words "812" and "apt", rest "812 apt". Without a
// tagged line `output` stays as it was.
std::optional<pm_state> pm_take_state(std::optional<std::string>& output) {
    if (!output) return std::nullopt;
    std::string& text = *output;
    // The captured text ends at its first NUL, as the package lists' readings take it.
    std::size_t end = text.find('\0');
    if (end == std::string::npos) end = text.size();
    std::size_t start = 0;
    while (start < end) {
        std::size_t stop = text.find('\n', start);
        // A newline past the NUL must not stretch the line beyond the text that counts.
        if (stop == std::string::npos || stop > end) stop = end;
        if (stop - start >= 2 && text[start] == PM_STATE_TAG && text[start + 1] == ' ') {
            std::string line = text.substr(start + 2, stop - start - 2);
            // The line's newline goes with it, so no blank line stays in the lists. `line` was
            // copied first because this changes `text`.
            text.erase(start, stop < text.size() ? stop - start + 1 : stop - start);
            pm_state state;
            std::size_t blank = line.find(' ');
            // With no blank, `blank` is npos and the whole line is the name; `rest` and `words`
            // then stay empty.
            state.name = line.substr(0, blank);
            if (blank != std::string::npos) state.rest = line.substr(blank + 1);
            std::size_t i = 0;
            while (i < state.rest.size()) {
                std::size_t next = state.rest.find(' ', i);
                if (next == std::string::npos) next = state.rest.size();
                // Blanks in a row give no empty words, so the indexes of `words` stay meaningful.
                if (next > i) state.words.push_back(state.rest.substr(i, next - i));
                i = next + 1;
            }
            // An output that held nothing but the state line becomes absent rather than empty.
            if (text.empty()) output.reset();
            return state;
        }
        start = stop + 1;
    }
    return std::nullopt;
}

std::string installed_copy() { return std::string(setting_text(installed_tree)) + "/install"; }

std::string installed_version_file() {
    return std::string(setting_text(installed_tree)) + "/VERSION";
}

// Only the path is quoted; the option stays outside, or the shell would take both as one word.
std::string remove_operation() { return shell_word(installed_copy()) + " --remove"; }

std::string staging_pattern() {
    std::string tree = setting_text(installed_tree);
    std::size_t slash = tree.find_last_of('/');
    std::string parent = slash == std::string::npos ? "." : tree.substr(0, slash);
    return parent + "/.quorvex-tools.??????";
}
