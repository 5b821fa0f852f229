// The installer's folder under /run: made mode 0700 by root, and used only while
// it is still a folder that nobody but root can change.
#include "runtime/run_folder.hpp"

#include <sys/stat.h>

#include <cerrno>

bool run_folder_ready() {
    if (mkdir(RUN_FOLDER, 0700) != 0 && errno != EEXIST) return false;
    struct stat status {};
    if (lstat(RUN_FOLDER, &status) != 0) return false;
    if (!S_ISDIR(status.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    if (status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        errno = EPERM;
        return false;
    }
    return true;
}

std::string run_folder_path(const char* name) { return std::string(RUN_FOLDER) + "/" + name; }
