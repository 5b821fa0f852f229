// One installer at a time: a lock in the installer's root-only folder under /run,
// held for the rest of the process.
#pragma once

enum class lock_result { TAKEN, BUSY, FAILED };

// Takes the lock: BUSY when another process holds it; FAILED (with errno set) when
// the lock cannot be opened or taken at all, which a run must not go on without.
lock_result instance_lock_take();

// The lock file's path, for the messages.
const char* instance_lock_path();
