// The interactive frontend: every question as a newt dialog on the terminal, the
// backdrop behind them, the wait notice and the spinner.
#pragma once

#include "frontends/frontend.hpp"

const frontend& dialog_frontend();
