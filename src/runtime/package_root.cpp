// The package root: located from /proc/self/exe, checked for the package's layout
// before anything of it runs, and checked for ownership and modes before root runs
// its scripts, the rule OpenSSH and sudo apply to their own files.
#include "runtime/package_root.hpp"

#include <ftw.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/i18n.hpp"

namespace {

// What makes a folder a package: the executable in its installer/ folder, and the
// install script that every operation runs.
constexpr const char* EXECUTABLE_FOLDER = "installer";
constexpr const char* INSTALL_SCRIPT = "install";

std::string parent_of(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool regular_file(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The user sudo names, when a valid one is; -1 otherwise.
long sudo_user() {
    const char* text = std::getenv("SUDO_UID");
    if (text == nullptr || *text == '\0') return -1;
    char* end = nullptr;
    errno = 0;
    long uid = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || uid < 0) return -1;
    return uid;
}

bool owner_trusted(uid_t owner) {
    long sudo = sudo_user();
    return owner == 0 || (sudo >= 0 && static_cast<long>(owner) == sudo);
}

// One entry of the package tree: owned by a trusted user and not writable by group
// or others. A link has no mode of its own; its owner counts.
bool entry_trusted(const struct stat& status) {
    if (!owner_trusted(status.st_uid)) return false;
    if (S_ISLNK(status.st_mode)) return true;
    return (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A folder above the package root: as an entry of the tree, or root's and sticky,
// where nobody can rename or replace another user's entries.
bool ancestor_trusted(const struct stat& status) {
    if (entry_trusted(status)) return true;
    return status.st_uid == 0 && (status.st_mode & S_ISVTX) != 0;
}

void say_untrusted(const char* path) {
    std::fprintf(stderr,
                 // TRANSLATORS: a line on the terminal, not in a dialog; %s is a path.
                 _("The installer stops: %s can be changed by a user other than root. "
                   "Unpack the package into a folder that only root can write to and "
                   "start it again.\n"),
                 path);
}

// The folder of the running executable, as the kernel names it.
std::string executable_folder;

// The first entry of the tree that fails, set by the walk.
std::string untrusted_entry;

int check_entry(const char* path, const struct stat* status, int type, FTW*) {
    if (type == FTW_NS || type == FTW_DNR || !entry_trusted(*status)) {
        untrusted_entry = path;
        return 1;
    }
    return 0;
}

}  // namespace

std::optional<std::string> package_root_of_executable() {
    char executable[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (length <= 0 || executable[0] != '/') {
        std::fprintf(stderr, "%s\n",
                     // TRANSLATORS: a line on the terminal, not in a dialog.
                     _("The installer cannot find its own executable: /proc "
                       "must be mounted."));
        return std::nullopt;
    }
    executable[length] = '\0';
    executable_folder = parent_of(executable);
    return parent_of(executable_folder);
}

bool package_layout_present(const std::string& root) {
    const std::string prefix = root == "/" ? "" : root;
    const std::string folder = prefix + "/" + EXECUTABLE_FOLDER;
    const std::string script = prefix + "/" + INSTALL_SCRIPT;
    const char* missing = nullptr;
    if (executable_folder != folder)
        missing = folder.c_str();
    else if (!regular_file(script))
        missing = script.c_str();
    if (missing == nullptr) return true;
    std::fprintf(stderr,
                 // TRANSLATORS: a line on the terminal, not in a dialog; %s is a path.
                 _("The installer stops: %s is missing, so its folder is not a Quorvex "
                   "Tools package. Start the installer from the unpacked package.\n"),
                 missing);
    return false;
}

bool package_root_trusted(const std::string& root) {
    struct stat status {};
    for (std::string folder = parent_of(root);; folder = parent_of(folder)) {
        if (lstat(folder.c_str(), &status) != 0 || !ancestor_trusted(status)) {
            say_untrusted(folder.c_str());
            return false;
        }
        if (folder == "/") break;
    }
    untrusted_entry.clear();
    int walked = nftw(root.c_str(), check_entry, 16, FTW_PHYS);
    if (walked < 0) {
        // TRANSLATORS: a line on the terminal, not in a dialog; the first %s is a path,
        // the second the system's reason.
        std::fprintf(stderr, _("The installer cannot check %s (%s).\n"), root.c_str(),
                     std::strerror(errno));
        return false;
    }
    if (walked != 0) {
        say_untrusted(untrusted_entry.empty() ? root.c_str() : untrusted_entry.c_str());
        return false;
    }
    return true;
}
