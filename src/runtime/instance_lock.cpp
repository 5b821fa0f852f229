// One installer at a time: an advisory lock on a file under /run/lock, held until the
// process ends. The kernel drops the lock with the process, so a crashed run leaves
// nothing stale behind; the file itself may stay.
#include "runtime/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr const char* LOCK_PATH = "/run/lock/quorvex-tools-install.lock";

}  // namespace

bool instance_lock_take() {
    // /run/lock is writable by everybody: a link placed there is never followed, and
    // the file is neither truncated nor written. Close-on-exec, so that no script (or
    // a process it leaves behind) keeps the lock after the installer has ended.
    int fd = open(LOCK_PATH, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return true;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) {
            close(fd);
            return false;
        }
        // Locks unsupported where the file lies: go on as without the file.
        close(fd);
        return true;
    }
    // The descriptor stays open, and with it the lock, until the process ends.
    return true;
}
