// One installer at a time: an advisory lock on a file in the installer's folder under
// /run, held until the process ends. Only root can write that folder, so no other user
// can hold the lock or put something in its way. The kernel drops the lock with the
// process, so a crashed run leaves nothing stale behind; the file itself may stay.
#include "runtime/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "runtime/run_folder.hpp"

namespace {

const std::string& lock_path() {
    static const std::string path = run_folder_path("install.lock");
    return path;
}

}  // namespace

const char* instance_lock_path() { return lock_path().c_str(); }

lock_result instance_lock_take() {
    if (!run_folder_ready()) return lock_result::FAILED;
    // A link is never followed and the file is neither truncated nor written.
    // Close-on-exec, so that no script (or a process it leaves behind) keeps the lock
    // after the installer has ended.
    int fd = open(instance_lock_path(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return lock_result::FAILED;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != 0) {
        close(fd);
        errno = EPERM;
        return lock_result::FAILED;
    }
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        int error = errno;
        close(fd);
        errno = error;
        return error == EWOULDBLOCK ? lock_result::BUSY : lock_result::FAILED;
    }
    // The descriptor stays open, and with it the lock, until the process ends.
    return lock_result::TAKEN;
}
