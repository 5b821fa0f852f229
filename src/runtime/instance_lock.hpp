// One installer at a time: a lock under /run/lock held for the rest of the process.
#pragma once

// Takes the lock: false only when another process holds it. A lock file that cannot
// be opened at all (no /run/lock) does not stop the run.
bool instance_lock_take();
