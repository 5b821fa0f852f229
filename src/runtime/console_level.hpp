// The console log level guard: the kernel's console log level kept low while the
// installer runs, and the levels from before written back at every end.
#pragma once

inline constexpr const char* PRINTK_PATH = "/proc/sys/kernel/printk";

// Lowers the console log level while the screen is up (saving the levels first and
// registering the restore with the run's teardown); restore writes the saved levels
// back, once.
void console_level_lower();
void console_level_restore();
