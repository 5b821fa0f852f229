// Scoped temporary folders for the rig and the tests: created fresh under $TMPDIR
// (or /tmp), removed with everything in them, including folders a sandboxed run
// left without permissions (an overlay's work folder).
#pragma once

#include <string>

namespace rig {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "qvx-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // A path in the folder: `dir / "name"`.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Removes `path` and everything below it, making folders writable where needed.
void remove_tree(const std::string& path);

// Whole-file helpers; read_file gives "" for a missing file.
std::string read_file(const std::string& path);
bool write_file(const std::string& path, const std::string& bytes, int mode = 0644);
bool path_exists(const std::string& path);  // lstat: a dangling link exists

}  // namespace rig
