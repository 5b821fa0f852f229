// The dist tarball as a user receives it: one top folder quorvex-tools-<version>/
// with its README, the install script, the installer and its two scripts, all with
// their run bits, the payload and every catalogue. Unpacked, its installer runs a first
// installation in the sandbox, translated by the tarball's own catalogues, with the
// tarball's own install script putting the payload under the sandbox's /usr/lib.
// pm.sh is replaced by a scripted stand-in, since the real one would ask this
// machine's package manager, which the sandbox does not make private; so is the X
// server probe, whose answer depends on the machine.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/catalogues.hpp"
#include "support/fixture_package.hpp"
#include "support/newt_screen.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal.hpp"

namespace {

namespace fs = std::filesystem;
using rig::FixturePackage;
using rig::Key;
using rig::RunOptions;
using rig::Terminal;

const std::string TOP = QVX_DIST_TOP;

// The tarball's entry names, in order.
std::vector<std::string> entries() {
    std::vector<std::string> names;
    rig::CommandOptions options;
    options.separate_err = true;
    rig::CommandResult r = rig::run_command({"/usr/bin/tar", "-tzf", QVX_DIST_TARBALL}, options);
    if (r.status != 0) return names;
    std::istringstream lines(r.out);
    for (std::string name; std::getline(lines, name);) names.push_back(name);
    return names;
}

// Unpacks the tarball into `dir`; the path of the package root, or "" on failure.
std::string unpack(const std::string& dir) {
    if (rig::run_command({"/usr/bin/tar", "-xzf", QVX_DIST_TARBALL, "-C", dir}).status != 0)
        return "";
    return dir + "/" + TOP;
}

int mode_of(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return -1;
    return S_ISREG(st.st_mode) ? static_cast<int>(st.st_mode & 07777) : -2;
}

TEST(Dist, TarballHoldsThePackageTreeWithItsModes) {
    std::vector<std::string> names = entries();
    ASSERT_FALSE(names.empty()) << QVX_DIST_TARBALL;
    for (const std::string& name : names) EXPECT_EQ(name.rfind(TOP + "/", 0), 0u) << name;

    rig::TempDir dir("qvx-dist");
    std::string root = unpack(dir.path());
    ASSERT_FALSE(root.empty());
    struct Expected {
        std::string path;
        int mode;
    };
    std::vector<Expected> expected = {
        {"README", 0644},          {"install", 0755},
        {"payload/README", 0644},  {"installer/quorvex-installer", 0755},
        {"installer/pm.sh", 0755}, {"installer/detect-xserver.sh", 0755}};
    for (const std::string& lang : rig::languages())
        expected.push_back({"resources/" + lang + "/LC_MESSAGES/install.mo", 0644});
    for (const Expected& e : expected) EXPECT_EQ(mode_of(root + "/" + e.path), e.mode) << e.path;

    // Nothing but the package: no build files beside it.
    std::vector<std::string> top_level;
    for (const auto& entry : fs::directory_iterator(root))
        top_level.push_back(entry.path().filename().string());
    std::sort(top_level.begin(), top_level.end());
    EXPECT_EQ(top_level,
              (std::vector<std::string>{"README", "install", "installer", "payload", "resources"}));
}

TEST(Dist, UnpackedInstallerRunsAFirstInstallationInGerman) {
    rig::TempDir dir("qvx-dist");
    std::string root = unpack(dir.path());
    ASSERT_FALSE(root.empty());
    FixturePackage stand_ins;
    // pm.sh would reach this machine's package manager, and the X server probe
    // answers for this machine: both are scripted stand-ins (no X server).
    for (const char* script : {"installer/pm.sh", "installer/detect-xserver.sh"}) {
        const std::string to = root + "/" + script;
        fs::copy_file(stand_ins.root() + "/" + script, to, fs::copy_options::overwrite_existing);
        fs::permissions(to, static_cast<fs::perms>(0755));
    }

    RunOptions options;
    options.argv = {root + "/installer/quorvex-installer"};
    options.env = {{"LANGUAGE", "de"}};
    Terminal t(options);
    ASSERT_TRUE(t.wait_for([&] {
        return rig::in_window(t, "Willkommen beim Installationsprogramm für");
    })) << t.dump();
    t.press(Key::Enter);
    ASSERT_TRUE(t.wait_for([&] {
        return rig::in_window(t, rig::window_title("Installation von Quorvex Tools abgeschlossen"));
    })) << t.dump();
    t.press(Key::Tab);
    ASSERT_TRUE(t.wait_for([&] { return rig::focused_button(t) == std::string("Beenden"); }))
        << t.dump();
    t.press(Key::Enter);
    EXPECT_EQ(t.wait_exit(), std::optional<int>(0)) << t.dump();

    EXPECT_EQ(stand_ins.calls(), (std::vector<std::string>{"installer/detect-xserver.sh -v",
                                                           "installer/pm.sh --check gtools"}))
        << t.dump();
    // The tarball's install script put its payload and its own copy in place.
    const std::string installed = t.state_dir() + "/usr-lib/upper/quorvex-tools";
    EXPECT_EQ(mode_of(installed + "/install"), 0755) << t.install_log();
    EXPECT_EQ(mode_of(installed + "/README"), 0644) << t.install_log();
}

}  // namespace
