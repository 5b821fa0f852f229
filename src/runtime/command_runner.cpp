// The command runner: one command from its start to its status, in that order: the
// child process started, its companion beside it, its output read into the log and
// the capture, the companion joined, the capture handed over, the status collected;
// the termination signal checked before and after; and the stand-in tests put in the
// shell's place.
#include "runtime/command_runner.hpp"

#include "common/i18n.hpp"
#include "runtime/child_process.hpp"
#include "runtime/install_log.hpp"
#include "runtime/output_capture.hpp"
#include "runtime/output_reader.hpp"
#include "runtime/signals.hpp"

namespace {

command_stand_in stand_in_shell = nullptr;
const command_cancel* user_cancel = nullptr;

}  // namespace

void run_commands_through(command_stand_in stand_in) { stand_in_shell = stand_in; }

void let_user_cancel_through(const command_cancel* cancel) { user_cancel = cancel; }

int run_command(const std::string& command, std::optional<std::string>* capture,
                companion_routine companion, const char* companion_text) {
    if (stand_in_shell != nullptr)
        return stand_in_shell(command, capture, companion, companion_text);
    // After a termination signal no further command starts.
    exit_if_signalled();
    running_command child;
    if (!start_command(command, child)) {
        log_write("Error on popen(%s)\n", command.c_str());
        return -1;
    }

    companion_run companion_thread;
    if (companion != nullptr)
        companion_start(companion_thread, companion,
                        companion_text != nullptr
                            ? companion_text
                            : _("Please wait while downloading is in progress"));

    output_capture output;
    output.target = capture;
    const bool cancelled = read_command_output(child, command, output, companion_thread,
                                               companion != nullptr ? user_cancel : nullptr);

    // Joined before the status is collected: the companion (the spinner) must have
    // stopped drawing by the time the caller goes on, and it may wait no longer than
    // the output lasts.
    companion_stop(companion_thread);
    hand_over(output);

    int result = finish_command(child, command);
    if (cancelled) {
        wait_for_process_group(child.pid);
        exit_if_signalled();
        user_cancel->leave();
    }
    // A signal that came while the command ran ends the run here, before the caller
    // can take another step.
    exit_if_signalled();
    return result;
}

int run_command_output(const std::string& command, std::optional<std::string>* capture) {
    return run_command(command, capture, nullptr, nullptr);
}

int run_command_status(const std::string& command) { return run_command_output(command, nullptr); }
