// The console log level guard: the kernel's console log level kept low while the
// installer runs, and the levels from before written back at every end, also after a
// crash, and by the next run after a run that was killed outright.
#pragma once

inline constexpr const char* PRINTK_PATH = "/proc/sys/kernel/printk";

// Lowers the console log level while the installer runs. The levels from before are
// recorded first in the installer's folder under /run; a record left by a run that
// never restored them is taken as the machine's own levels instead of what the
// kernel shows now. The restore is registered with the run's teardown, and SIGSEGV,
// SIGBUS and SIGABRT put the levels back before they end the process. restore writes
// the saved levels back, once, and removes the record.
void console_level_lower();
void console_level_restore();
