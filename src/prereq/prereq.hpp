// Prerequisites: the requirement check, X server and driver detection, and the
// missing distribution packages, found and installed through the package's
// package-manager script with a spinner turning meanwhile.
#pragma once

#include <optional>
#include <string>

struct companion_state;

inline constexpr int KERNEL_NOT_SUPPORTED = 101;
inline constexpr int PM_BUSY = 123;
inline constexpr int PM_NOT_DETECTED = 124;
inline constexpr int PM_MAX_ATTEMPTS = 5;
inline constexpr const char* DEFAULT_COMPONENT_NAME = "gtools";
// The shell's own statuses for a command it found but could not run, and for one it
// did not find.
inline constexpr int SHELL_CANNOT_EXECUTE = 126;
inline constexpr int SHELL_NOT_FOUND = 127;

// The component whose packages the package-manager script resolves; unset until
// start-up gives it its default.
extern std::optional<std::string> component_name;

// ---- system checks ------------------------------------------------------------------
void check_requirements();  // returns only when "./install --check" exits 0
int xserver_present();      // 1 when the detection script exits 0 or cannot run
int driver_probe();         // status of "test -f /proc/driver/qvxdrv"

// ---- package prerequisites -----------------------------------------------------------
void resolve_prerequisites();  // returns only when the installation may go on
void show_recommendations();   // shows and empties the recommended packages

// Readings of the text the package-manager script prints ('m gcc', 'o dkms', ...).
bool package_list_empty(const std::optional<std::string>& list);
bool package_list_starts_with_m(const std::optional<std::string>& list);
void package_list_to_bullets(std::string& list);

// `value` as one shell word: unchanged when it holds only characters the shell
// takes literally (as the built-in settings do), else in single quotes.
std::string shell_word(const std::string& value);

// Companion routine of the command runner: turns a spinner in a wait notice.
void spinner_companion(companion_state* state);
