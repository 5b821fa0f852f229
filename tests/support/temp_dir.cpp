/*
 * Creates uniquely named temporary folders, deletes whole trees even where folder modes get in the
 * way, and reads and writes whole files. A TempDir owns its folder: the constructor makes it and
 * the destructor hands the path to remove_tree, unless QVX_KEEP_TEMP is set, even to an empty
 * value. remove_tree is best effort and reports no failure to its caller.
 */
#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace rig {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, terminated copy; tmpl stays
    // intact for the error message.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed for " + tmpl);
    path_ = buf.data();
}

TempDir::~TempDir() {
    if (!std::getenv("QVX_KEEP_TEMP")) remove_tree(path_);
}

void remove_tree(const std::string& path) {
    std::error_code ec;
    if (fs::remove_all(path, ec) != static_cast<std::uintmax_t>(-1) && !ec) return;
    // Some folder could not be entered or emptied: open every folder up and retry.
    for (auto it = fs::recursive_directory_iterator(
             path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator opens a folder only when it is incremented, so a chmod here lets the walk
        // descend into it. Both is_directory and chmod follow links; without the is_symlink test a
        // link could change a folder outside the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(path.c_str(), 0700);
    // Folders that were not readable at all are only found after their parent opened.
    for (int pass = 0; pass < 8; ++pass) {
        ec.clear();
        fs::remove_all(path, ec);
        if (!ec) return;
        for (auto it = fs::recursive_directory_iterator(path, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
        }
    }
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::ostringstream ss;
    // An empty file gives "" too, so callers need path_exists to tell it from a missing one.
    ss << in.rdbuf();
    return ss.str();
}

bool write_file(const std::string& path, const std::string& bytes, int mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    // write may take only part of the bytes, so the loop continues from done; empty input skips it
    // and leaves an empty file.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // The mode given to open counts only for a new file and is cut by the umask; fchmod sets the
    // exact mode in both cases.
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
    // close comes first in the condition so that the descriptor is released even when fchmod
    // failed.
    return ::close(fd) == 0 && ok;
}

bool path_exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace rig
