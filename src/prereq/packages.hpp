// Package prerequisites: the missing distribution packages, found and installed
// through the package's package-manager script on the user's consent, and the
// packages it recommends, shown after the operation.
#pragma once

#include <optional>
#include <string>

inline constexpr int PM_MAX_ATTEMPTS = 5;
inline constexpr const char* DEFAULT_COMPONENT_NAME = "gtools";

// The component whose packages the package-manager script resolves; unset until
// start-up gives it its default.
extern std::optional<std::string> component_name;

void resolve_prerequisites();  // returns only when the installation may go on
void show_recommendations();   // shows and empties the recommended packages
