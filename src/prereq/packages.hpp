// Package prerequisites: the missing distribution packages, found and installed
// through the package's package-manager script on the user's consent, and the
// packages it recommends, shown after the operation.
#pragma once

inline constexpr int PM_MAX_ATTEMPTS = 5;

void resolve_prerequisites();  // returns only when the installation may go on
void show_recommendations();   // shows and empties the recommended packages
