// The body of one run, as its list of steps: welcome, the action, the checks and
// prerequisites, the X server, the operation, the recommendations and the completion.
// Every point where the run meets its user is asked of the frontend.
#pragma once

#include "frontends/frontend.hpp"

// The body of one run: true when a reboot was offered and chosen. Does not return
// when the user cancels or a step fails.
bool run_installation(const frontend& user);
