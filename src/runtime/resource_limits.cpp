// The open-files limit of the process: a run opens the log, the lock, the terminal,
// a signal descriptor and three pipes per script, and a shell with too few fails
// in ways that read like a failed requirement check.
#include "runtime/resource_limits.hpp"

#include <sys/resource.h>

#include <cstdio>

#include "common/i18n.hpp"

namespace {

constexpr rlim_t NEEDED_DESCRIPTORS = 64;

}  // namespace

bool descriptor_limit_enough() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= NEEDED_DESCRIPTORS) return true;
    if (limit.rlim_max >= NEEDED_DESCRIPTORS) {
        limit.rlim_cur = NEEDED_DESCRIPTORS;
        if (setrlimit(RLIMIT_NOFILE, &limit) == 0) return true;
    }
    std::fprintf(stderr,
                 // TRANSLATORS: a line on the terminal, not in a dialog; the numbers are counts of
                 // open files (ulimit -n).
                 _("The installer needs at least %d open files, and the limit (ulimit -n) "
                   "allows only %d. Raise it and start the installer again.\n"),
                 static_cast<int>(NEEDED_DESCRIPTORS), static_cast<int>(limit.rlim_cur));
    return false;
}
