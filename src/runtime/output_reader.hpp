// The reading of a running command's output: standard output copied into the install
// log in blocks and handed to the capture, standard error logged a line an entry,
// until both streams end or the command exits.
#pragma once

#include <string>

#include "runtime/child_process.hpp"
#include "runtime/command_runner.hpp"
#include "runtime/companion.hpp"
#include "runtime/output_capture.hpp"

// Reads both streams of `child` until they end or the command exits, whichever comes
// first; after the exit only what the pipes hold then is read. A termination signal
// on the way stops the companion and runs the teardown due at once on a signal; the
// output is still read to its end. With `cancel`, while the companion runs, a key on
// the terminal is taken as command_cancel describes; returns true when the user
// confirmed and the command's process group was told to stop (its leader has exited
// or the output ended; the rest of the group is the caller's to wait for).
bool read_command_output(running_command& child, const std::string& command,
                         output_capture& capture, companion_run& companion,
                         const command_cancel* cancel);
