// The run's teardown: what was brought up registers the step that takes it down
// again (the console log level, the screen), and every end of the run runs the
// steps, last registered first, each at most once.
#pragma once

using teardown_step = void (*)();

// When a step runs besides run_teardown (bits of `when`):
// - also when the process ends through exit() elsewhere (the terminal library
//   ends the process itself when it cannot drive the terminal);
inline constexpr unsigned TEARDOWN_AT_PROCESS_EXIT = 1u << 0;
// - its presence makes a termination signal during a command run the whole
//   teardown at once, before the command has ended (the terminal comes back now).
inline constexpr unsigned TEARDOWN_AT_ONCE_ON_SIGNAL = 1u << 1;

// Registers `step` (again: it is due once more, in its old place). The one call that
// anything with a step to undo makes. Never allocates.
void teardown_register(teardown_step step, unsigned when = 0);

// Runs every step that is due, last registered first; a step that has run is not
// run again. Every end of a run comes through here.
void run_teardown();
// A termination signal arrived: when a step due asks for it
// (TEARDOWN_AT_ONCE_ON_SIGNAL), run_teardown now; otherwise nothing yet.
void run_teardown_on_signal();
// Whether run_teardown has run.
bool teardown_has_run();
