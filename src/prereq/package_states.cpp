// The sentences of the package step's states: each names what stands in the way and
// the fix, in the user's language; the script's words (package names, a kernel
// release, the manager's own error line) go in as arguments, never as formats.
#include "prereq/package_states.hpp"

#include <optional>
#include <string>

#include "common/format.hpp"
#include "common/i18n.hpp"
#include "prereq/package_list.hpp"

namespace {

// Compares the characters, not the pointers, because the left side is a std::string.
bool is(const pm_state& state, const char* name) { return state.name == name; }

// A word the script left out reads as "?", so a sentence is still complete when the state line is
// short. The placeholder is static because a reference to it is returned; any other result refers
// into `state` and lives only as long as it does.
const std::string& word(const pm_state& state, std::size_t i) {
    static const std::string none = "?";
    return i < state.words.size() ? state.words[i] : none;
}

// The busy holder's two words: program and pid, when the script named them.
bool holder(const std::optional<pm_state>& state, std::string& program, std::string& pid) {
    // The test for presence comes first, since the later ones dereference `state`. Two words are
    // required, so `rest` has a blank to split at. From "812 apt-get upgrade" come the pid "812"
    // and the program "apt-get upgrade".
    if (!state || !is(*state, PM_STATE_BUSY) || state->words.size() < 2) return false;
    pid = state->words[0];
    // The program's name may hold blanks: everything after the pid.
    program = state->rest.substr(state->rest.find(' ') + 1);
    // Both strings may already be filled when this is false, so callers use them only after a true
    // result. A pid given as "unknown" counts as no holder, which leads to the general sentence.
    return pid != "unknown" && !pid.empty() && !program.empty();
}

}  // namespace

// Picks the sentence by the state's name. The busy state has no branch here and ends in the empty
// result like an unknown name; its texts come from the three functions below.
std::optional<package_state_report> package_state_text(const pm_state& state,
                                                       std::optional<std::string> list,
                                                       const char* log_path) {
    // An absent list becomes empty text, so the sentences that show the packages then have nothing
    // under their heading line.
    std::string bullets = list.value_or("");
    package_list_to_bullets(bullets);
    package_state_report report;
    if (is(state, PM_STATE_KERNEL_NEWER)) {
        // The one branch that sets the flag; every other report keeps the default false and so
        // counts as a failure.
        report.restart_needed = true;
        report.text = format_bounded(
            _("The package repositories do not offer the headers of the running Linux kernel, "
              "and a newer kernel is installed. Restart the virtual machine into kernel %s, then "
              "start the installer again."),
            word(state, 0).c_str());
    } else if (is(state, PM_STATE_NO_HEADERS)) {
        // The order of the words matters: the package comes first and the kernel release second,
        // as the script's line gives them.
        report.text = format_bounded(
            _("The package repositories of this system do not have %s, the headers of the "
              "running Linux kernel %s, which the driver is built with. Add a repository that "
              "has them, or start a kernel whose headers are available, then start the "
              "installer again."),
            word(state, 0).c_str(), word(state, 1).c_str());
    } else if (is(state, PM_STATE_OFFLINE)) {
        report.text = format_bounded(
            _("The package repositories cannot be reached: connect the virtual machine or "
              "install these packages from local media:\n%s"),
            bullets.c_str());
    } else if (is(state, PM_STATE_DPKG_INTERRUPTED)) {
        // The sentence takes no values, so it goes in through "%s"; a percent sign in a
        // translation is then printed and not read as a format.
        report.text = format_bounded(
            "%s", _("An earlier package installation was interrupted. Run \"dpkg --configure "
                    "-a\", then start the installer again."));
    } else if (is(state, PM_STATE_UNTRUSTED_KEY)) {
        report.text = format_bounded(
            _("The package repository %s is signed with a key that is not trusted yet. Run "
              "\"zypper refresh\" once and accept the key, then start the installer again."),
            word(state, 0).c_str());
    } else if (is(state, PM_STATE_RPMDB_CORRUPT)) {
        report.text = format_bounded(
            "%s", _("The RPM database cannot be read. Run \"rpm --rebuilddb\", then start the "
                    "installer again."));
    } else if (is(state, PM_STATE_ERROR)) {
        // Uses `rest` and not a single word, because the manager's message holds blanks: of "E:
        // Unable to locate package", word 0 would keep only "E:". The log's path is needed in this
        // branch alone.
        report.text = format_bounded(
            _("An error occurred while installing the following packages:\n%s\nThe package "
              "manager said: %s\nSee %s for more information."),
            bullets.c_str(), state.rest.c_str(), log_path);
    } else {
        // An empty result tells the caller to fall back on its own failure text.
        return std::nullopt;
    }
    return report;
}

// Names the holder only when `holder` finds both program and pid; an absent state, another state
// or a short line gets the general wording. The two texts below choose in the same way.
std::string busy_question(const std::optional<pm_state>& state) {
    std::string program, pid;
    if (!holder(state, program, pid)) {
        return _(
            "Failed to install required packages because another instance of package "
            "manager is already running. You may retry or cancel installation.");
    }
    // The sentence puts the program before the pid, the reverse of the script's line: "busy 812
    // apt-get" reads as "apt-get (process 812)".
    return format_bounded(_("Failed to install required packages because another package "
                            "manager is running: %s (process %s) holds its lock. You may retry "
                            "or cancel installation."),
                          program.c_str(), pid.c_str());
}

// Offers no retry, unlike the question above, because it is shown once the attempts are used up.
std::string still_busy_text(const std::optional<pm_state>& state) {
    std::string program, pid;
    if (!holder(state, program, pid)) {
        return _(
            "The package manager is still busy: another instance of package manager is "
            "running. Try again later.");
    }
    return format_bounded(
        _("The package manager is still busy: %s (process %s) holds its lock. Try again later."),
        program.c_str(), pid.c_str());
}

// Both wordings carry `minutes`, which is printed as passed in; turning seconds into minutes is up
// to the caller.
std::string busy_wait_line(const std::optional<pm_state>& state, int minutes) {
    std::string program, pid;
    if (!holder(state, program, pid)) {
        return format_bounded(
            // TRANSLATORS: a line on the terminal, not in a dialog.
            _("The package manager is busy: another instance of package manager is running; "
              "waiting for it (%d min left)."),
            minutes);
    }
    // TRANSLATORS: a line on the terminal, not in a dialog.
    return format_bounded(_("The package manager is busy: %s (process %s) holds its lock; "
                            "waiting for it (%d min left)."),
                          program.c_str(), pid.c_str(), minutes);
}
