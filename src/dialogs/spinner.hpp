// The spinner turned in a wait notice while the package-manager script installs
// packages; the command runner runs it in its companion thread.
#pragma once

struct companion_state;

// Companion routine of the command runner: turns a spinner in a wait notice.
void spinner_companion(companion_state* state);
