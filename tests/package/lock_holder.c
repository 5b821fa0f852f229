/* Holds a lock on a file the way a package manager does, for the tests of pm.sh:
 *   lock_holder posix|flock FILE READY
 * takes a write lock on FILE (fcntl for posix, flock(2) for flock), creates READY
 * once it holds it, and keeps it until it is killed. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 4 || (strcmp(argv[1], "posix") != 0 && strcmp(argv[1], "flock") != 0)) {
        fprintf(stderr, "usage: lock_holder posix|flock FILE READY\n");
        return 2;
    }
    int fd = open(argv[2], O_RDWR | O_CREAT, 0644);
    if (fd < 0) {
        perror(argv[2]);
        return 1;
    }
    int locked;
    if (strcmp(argv[1], "posix") == 0) {
        struct flock lock;
        memset(&lock, 0, sizeof lock);
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        locked = fcntl(fd, F_SETLK, &lock);
    } else {
        locked = flock(fd, LOCK_EX | LOCK_NB);
    }
    if (locked != 0) {
        perror("lock");
        return 1;
    }
    int ready = open(argv[3], O_WRONLY | O_CREAT, 0644);
    if (ready < 0) {
        perror(argv[3]);
        return 1;
    }
    close(ready);
    for (;;)
        pause();
}
