// Runs only inside tools/sandbox, where /run/lock is the state folder's lock/: the one
// lock is taken by one process at a time, never through a link planted at its path,
// without changing the file, and is not handed on to a program the holder starts.
// The lock lasts as long as its process, so every case takes it in a child of its own.
#include "runtime/instance_lock.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/process.hpp"
#include "support/sandbox_only.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using rig::read_file;
using rig::run_in_child;

const std::string LOCK = "/run/lock/quorvex-tools-install.lock";

struct InstanceLock : testing::Test {
    void SetUp() override {
        // A marker in the state folder's lock/ must show through /run/lock.
        const std::string marker = rig::sandbox_state("lock/marker");
        ASSERT_TRUE(rig::write_file(marker, "sandbox\n"));
        ASSERT_EQ(read_file("/run/lock/marker"), "sandbox\n") << "/run/lock is not the sandbox's";
        fs::remove(marker);
        fs::remove(LOCK);
    }
    void TearDown() override { fs::remove(LOCK); }
};

// The exit status of a child that takes the lock: 0 when it got it, 1 when not.
int take_in_child() {
    int status = run_in_child([] { return instance_lock_take() ? 0 : 1; });
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(InstanceLock, OneHolderAtATime) {
    int status = run_in_child([] {
        if (!instance_lock_take()) return 10;
        // Another process, with a descriptor of its own on the same file, is refused
        // while this one lives.
        return take_in_child() == 1 ? 0 : 11;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The holder is gone, and the lock with it, though the file stays.
    EXPECT_TRUE(rig::path_exists(LOCK));
    EXPECT_EQ(take_in_child(), 0);
}

TEST_F(InstanceLock, ALinkAtItsPathIsNotFollowed) {
    // Anybody may place a link in /run/lock: its target is neither created nor changed.
    rig::TempDir dir("qvx-lock");
    const std::string absent = dir / "absent";
    const std::string present = dir / "present";
    ASSERT_TRUE(rig::write_file(present, "keep\n"));
    for (const std::string& target : {absent, present}) {
        SCOPED_TRACE(target);
        fs::remove(LOCK);
        fs::create_symlink(target, LOCK);
        // The run is not stopped by a lock file it cannot open.
        EXPECT_EQ(take_in_child(), 0);
        EXPECT_TRUE(fs::is_symlink(LOCK));
    }
    EXPECT_FALSE(rig::path_exists(absent));
    EXPECT_EQ(read_file(present), "keep\n");
}

TEST_F(InstanceLock, TheFileIsNeitherTruncatedNorWritten) {
    ASSERT_TRUE(rig::write_file(LOCK, "left by an earlier run\n"));
    EXPECT_EQ(take_in_child(), 0);
    EXPECT_EQ(read_file(LOCK), "left by an earlier run\n");
}

TEST_F(InstanceLock, AProgramTheHolderStartsDoesNotKeepIt) {
    // The holder becomes another program: had the lock's descriptor survived the exec,
    // flock(1) would find the file locked by its own process and give 1.
    int status = run_in_child([] {
        if (!instance_lock_take()) return 10;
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
