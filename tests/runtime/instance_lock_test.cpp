// Runs only inside tools/sandbox, whose /run is the state folder's run/: the one lock
// lives in the installer's folder there, which only root can write; it is taken by
// one process at a time, never through a link or anything else planted at its path,
// without changing the file, is not handed on to a program the holder starts, and no
// other user can open it. A lock that cannot be taken is an error, never "go on".
// The lock lasts as long as its process, so every case takes it in a child of its own.
#include "runtime/instance_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/process.hpp"
#include "support/sandbox_only.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using rig::read_file;
using rig::run_in_child;

const std::string FOLDER = "/run/quorvex-tools";
const std::string LOCK = FOLDER + "/install.lock";

struct InstanceLock : testing::Test {
    void SetUp() override {
        // A marker in the state folder's run/ must show through /run.
        const std::string marker = rig::sandbox_state("run/marker");
        ASSERT_TRUE(rig::write_file(marker, "sandbox\n"));
        ASSERT_EQ(read_file("/run/marker"), "sandbox\n") << "/run is not the sandbox's";
        fs::remove(marker);
        fs::remove_all(FOLDER);
    }
    void TearDown() override { fs::remove_all(FOLDER); }
};

// What a child that takes the lock got: 0 taken, 1 busy, 2 failed.
int take_in_child() {
    int status = run_in_child([] { return static_cast<int>(instance_lock_take()); });
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
constexpr int TAKEN = static_cast<int>(lock_result::TAKEN);
constexpr int BUSY = static_cast<int>(lock_result::BUSY);
constexpr int FAILED = static_cast<int>(lock_result::FAILED);

TEST_F(InstanceLock, OneHolderAtATimeInAFolderOnlyRootCanWrite) {
    int status = run_in_child([] {
        if (instance_lock_take() != lock_result::TAKEN) return 10;
        // Another process, with a descriptor of its own on the same file, is refused
        // while this one lives.
        return take_in_child() == BUSY ? 0 : 11;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat folder {};
    ASSERT_EQ(lstat(FOLDER.c_str(), &folder), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(folder.st_uid, 0u);
    // The holder is gone, and the lock with it, though the file stays.
    EXPECT_TRUE(rig::path_exists(LOCK));
    EXPECT_EQ(take_in_child(), TAKEN);
}

TEST_F(InstanceLock, SomethingInItsWayIsAnErrorNotARunWithoutLock) {
    rig::TempDir dir("qvx-lock");
    const std::string absent = dir / "absent";
    const std::string present = dir / "present";
    ASSERT_TRUE(rig::write_file(present, "keep\n"));
    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"a link to a missing file",
         [&] {
             fs::create_directory(FOLDER);
             fs::create_symlink(absent, LOCK);
         }},
        {"a link to a file",
         [&] {
             fs::create_directory(FOLDER);
             fs::create_symlink(present, LOCK);
         }},
        {"a folder at the lock's path", [&] { fs::create_directories(LOCK); }},
        {"the folder a link", [&] { fs::create_directory_symlink(dir.path(), FOLDER); }},
        {"the folder a file", [&] { rig::write_file(FOLDER, ""); }},
        {"the folder writable by others",
         [&] {
             fs::create_directory(FOLDER);
             chmod(FOLDER.c_str(), 0777);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(FOLDER);
        c.plant();
        EXPECT_EQ(take_in_child(), FAILED);
    }
    EXPECT_FALSE(rig::path_exists(absent));
    EXPECT_EQ(read_file(present), "keep\n");
}

TEST_F(InstanceLock, AnotherUserCanNeitherHoldNorPlantIt) {
    ASSERT_EQ(take_in_child(), TAKEN);
    int status = run_in_child([] {
        if (setgid(rig::NOBODY) != 0 || setuid(rig::NOBODY) != 0) return 77;
        // Neither a shared lock on the file nor anything placed in the folder.
        if (open(LOCK.c_str(), O_RDONLY) >= 0) return 10;
        if (open((FOLDER + "/planted").c_str(), O_WRONLY | O_CREAT, 0644) >= 0) return 11;
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << rig::kOtherUserNeedsRoot;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(take_in_child(), TAKEN);
}

TEST_F(InstanceLock, TheFileIsNeitherTruncatedNorWritten) {
    fs::create_directory(FOLDER);
    chmod(FOLDER.c_str(), 0700);
    ASSERT_TRUE(rig::write_file(LOCK, "left by an earlier run\n"));
    EXPECT_EQ(take_in_child(), TAKEN);
    EXPECT_EQ(read_file(LOCK), "left by an earlier run\n");
}

TEST_F(InstanceLock, AProgramTheHolderStartsDoesNotKeepIt) {
    // The holder becomes another program: had the lock's descriptor survived the exec,
    // flock(1) would find the file locked by its own process and give 1.
    int status = run_in_child([] {
        if (instance_lock_take() != lock_result::TAKEN) return 10;
        ::execl("/usr/bin/flock", "flock", "-n", LOCK.c_str(), "/bin/true",
                static_cast<char*>(nullptr));
        return 11;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

int main(int argc, char** argv) {
    // These tests take the machine-wide installer lock: never outside the sandbox.
    return rig::run_tests_only_in_sandbox(argc, argv, "instance_lock_test");
}
