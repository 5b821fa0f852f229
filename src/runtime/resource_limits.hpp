// The resources a run needs of its process: enough file descriptors for the log, the
// lock, the terminal and a script's pipes.
#pragma once

// Raises the soft limit on open files to what a run needs when the hard limit allows
// it; false, having said so on standard error, when it does not.
bool descriptor_limit_enough();
