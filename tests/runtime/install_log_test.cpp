/*
 * Tests the install log by the bytes log_write leaves on disk. The fixture points the process-wide
 * log_path at a file in a new scratch folder; a test then writes entries, reads the file back and
 * has log_holds compare it with the expected texts. The zone tests also switch TZ and compare the
 * timestamp itself with one worked out from a fixed offset. Both settings outlive a test, so
 * TearDown resets the path and restores TZ.
 */
#include "runtime/install_log.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "runtime/run_settings.hpp"
#include "support/log_reader.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

using rig::log_holds;
using rig::read_file;
using rig::run_in_child;
using rig::write_file;

struct InstallLog : testing::Test {
    rig::TempDir dir{"qvx-runtime"};
    std::string path = dir / "install.log";
    void SetUp() override { log_path = path; }
    void TearDown() override { log_path.reset(); }
};

// The count includes the descriptor that the directory walk itself holds open, so only the
// difference between two calls means something.
int open_descriptors() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

TEST_F(InstallLog, WritesEachEntryAsStampSeparatorAndTextUnchanged) {
    log_write("\n\n%s %s Installer started.\n", "Quorvex Tools", "1.0.0");
    log_write("execCmd: %s [%d]\n", "./install --check", 0);
    log_write("%s", "output without a newline");
    log_write("%s", "line one\nline two\n");
    log_write("%s", "bytes \xff\x01 pass\n");

    // The start entry's timestamp stands alone on its line, and the entry after text
    // without a newline goes on on that same line.
    EXPECT_TRUE(log_holds(
        read_file(path),
        {"\n\nQuorvex Tools 1.0.0 Installer started.\n", "execCmd: ./install --check [0]\n",
         "output without a newline", "line one\nline two\n", "bytes \xff\x01 pass\n"}));
}

TEST_F(InstallLog, AppendsToAnExistingLogAndNeverTruncatesIt) {
    write_file(path, "an earlier run\n");
    log_write("second run\n");
    std::string log = read_file(path);
    ASSERT_EQ(log.rfind("an earlier run\n", 0), 0u) << log;
    // The earlier text is 15 bytes long and has no timestamp, so it is cut off before the check.
    // The assertion above also keeps substr from throwing on a shorter log.
    EXPECT_TRUE(log_holds(log.substr(15), {"second run\n"}));
}

TEST_F(InstallLog, DropsEntriesWhileThePathIsUnset) {
    log_path.reset();
    log_write("dropped\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(InstallLog, LosesEntriesSilentlyWhenTheFileCannotBeOpenedAndTriesAgainNextTime) {
    log_path = dir / "missing/install.log";
    log_write("lost\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

    std::filesystem::create_directory(dir / "folder");
    log_path = dir / "folder";  // a folder cannot be opened for appending
    log_write("lost too\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));

    std::filesystem::create_directory(dir / "missing");
    log_path = dir / "missing/install.log";
    // The same path as the first lost entry, now with its folder in place. Finding "kept" alone
    // shows that the lost entry was not held back and written later.
    log_write("kept\n");
    EXPECT_TRUE(log_holds(read_file(dir / "missing/install.log"), {"kept\n"}));
}

TEST_F(InstallLog, OpensAndClosesTheFileForEveryEntry) {
    int before = open_descriptors();
    log_write("first\n");
    EXPECT_EQ(open_descriptors(), before) << "the log file was left open";

    // A file moved away after an entry gets no more: the next entry opens the path anew.
    std::filesystem::rename(path, dir / "moved.log");
    log_write("second\n");
    EXPECT_TRUE(log_holds(read_file(dir / "moved.log"), {"first\n"}));
    EXPECT_TRUE(log_holds(read_file(path), {"second\n"}));
}

TEST_F(InstallLog, AnEntryIsInTheFileEvenWhenTheProcessEndsWithoutFlushing) {
    int status = run_in_child([] {
        // _exit skips the flushing of stdio buffers, so the entry survives only if log_write has
        // already handed its bytes to the kernel.
        log_write("before _exit\n");
        _exit(0);
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(log_holds(read_file(path), {"before _exit\n"}));
}

// The timestamp is local time with its offset from UTC. The zones are POSIX TZ
// strings without daylight saving time, so the expected offset never changes.
struct ZoneCase {
    const char* tz;
    // Seconds to add to UTC for local time. The sign in a POSIX TZ string runs the other way: QVX5
    // is five hours west, so this is -18000 and the offset "-0500".
    long east_seconds;
    const char* offset;
};

class InstallLogZones : public InstallLog, public testing::WithParamInterface<ZoneCase> {
protected:
    std::optional<std::string> saved_tz;
    void SetUp() override {
        InstallLog::SetUp();
        if (const char* tz = std::getenv("TZ")) saved_tz = tz;
    }
    void TearDown() override {
        if (saved_tz)
            setenv("TZ", saved_tz->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        InstallLog::TearDown();
    }
};

// Shifts the time first and formats it as UTC, so the expected stamp does not depend on the TZ
// under test. For t = 0 and QVX5 it gives "1969-12-31T19:00:00-0500: ".
std::string stamp_for(std::time_t t, const ZoneCase& zone) {
    std::time_t shifted = t + zone.east_seconds;
    std::tm utc{};
    gmtime_r(&shifted, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return std::string(text) + zone.offset + ": ";
}

TEST_P(InstallLogZones, StampsLocalTimeWithTheOffsetFromUtc) {
    const ZoneCase& zone = GetParam();
    setenv("TZ", zone.tz, 1);
    tzset();
    std::time_t before = std::time(nullptr);
    log_write("entry\n");
    std::time_t after = std::time(nullptr);

    std::string log = read_file(path);
    ASSERT_TRUE(log_holds(log, {"entry\n"}));
    std::string stamp = log.substr(0, rig::STAMP_LENGTH);
    bool matches = false;
    // The clock may pass into a new second around log_write, so a stamp for each second from
    // before to after counts as right.
    for (std::time_t t = before; t <= after; ++t) matches = matches || stamp == stamp_for(t, zone);
    EXPECT_TRUE(matches) << "stamp \"" << stamp << "\", expected \"" << stamp_for(before, zone)
                         << "\"";
}

INSTANTIATE_TEST_SUITE_P(Zones, InstallLogZones,
                         testing::Values(ZoneCase{"UTC0", 0, "+0000"},
                                         ZoneCase{"QVX5", -5 * 3600, "-0500"},
                                         ZoneCase{"QVX+9:30", -(9 * 3600 + 1800), "-0930"},
                                         ZoneCase{"QVX-1", 3600, "+0100"}));

// The harness itself reports a wrong expectation.
TEST_F(InstallLog, TheLogCheckRejectsWrongBytes) {
    log_write("actual\n");
    std::string log = read_file(path);
    // The text is right as far as it goes; only the newline left over gives it away.
    EXPECT_FALSE(log_holds(log, {"actual"}));
    EXPECT_FALSE(log_holds(log, {"actual\n", "more\n"}));
    EXPECT_FALSE(log_holds(log + log, {"actual\n"}));  // an entry more than expected
    EXPECT_FALSE(log_holds("2024-03-05 14:07:09+0100: actual\n", {"actual\n"}));
}

}  // namespace
