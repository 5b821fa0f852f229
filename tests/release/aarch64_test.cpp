// The aarch64 installer, cross-built and static, on the terminal rig under qemu-user
// (started as "qemu-aarch64-static <installer>", so no binfmt registration is
// needed), inside the sandbox: it starts, finds its package root and catalogues from
// its own path, shows a dialog and cancels, runs a whole installation in Japanese
// whose screens are cell for cell those of the build machine's executable, and
// refuses to run without root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/catalogues.hpp"
#include "support/expected_steps.hpp"
#include "support/fixture_package.hpp"
#include "support/newt_screen.hpp"
#include "support/process.hpp"
#include "support/screen_texts.hpp"
#include "support/session.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal.hpp"

namespace {

using namespace rig::texts;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rig::FixturePackage;
using rig::Key;
using rig::RunOptions;
using rig::Terminal;

const std::string JA_WELCOME = "インストーラーへようこそ！";
const std::string JA_COMPLETION = "Quorvex Tools のインストールが完了しました";

// A fixture package whose installer is the aarch64 one.
void use_aarch64_installer(const FixturePackage& package) {
    fs::copy_file(QVX_AARCH64_INSTALLER, package.installer(), fs::copy_options::overwrite_existing);
    fs::permissions(package.installer(), static_cast<fs::perms>(0755));
}

RunOptions emulated(const FixturePackage& package) {
    RunOptions options;
    options.argv = {QVX_QEMU, package.installer()};
    return options;
}

TEST(Aarch64, StartsShowsADialogAndCancels) {
    FixturePackage package;
    use_aarch64_installer(package);
    Terminal t(emulated(package));
    ASSERT_TRUE(t.wait_for_text(WELCOME, std::chrono::seconds(30))) << t.dump();
    EXPECT_EQ(t.row(0).rfind("Quorvex Tools Installer - ", 0), 0u) << t.dump();
    EXPECT_EQ(t.printk(), "3 4 1 7");
    ASSERT_TRUE(rig::play(t, {rig::tab_to("Cancel"), rig::press(Key::Enter), rig::see(CONFIRM),
                              rig::tab_to("Yes"), rig::press(Key::Enter)}));
    EXPECT_EQ(t.wait_exit(std::chrono::seconds(30)), 0) << t.dump();
    EXPECT_EQ(t.printk(), "7 4 1 7");
    EXPECT_NE(t.install_log().find("Exiting with code 0\n"), std::string::npos) << t.install_log();
    EXPECT_TRUE(package.calls().empty());
}

// The screens of one whole first installation in Japanese, at the welcome page and at
// the completion dialog.
struct Frames {
    std::string welcome;
    std::string completion;
    std::vector<std::string> calls;
    std::optional<int> status;
};

Frames japanese_installation(bool aarch64) {
    FixturePackage package;
    EXPECT_TRUE(rig::add_catalogues(package.root(), QVX_AARCH64_RESOURCES));
    RunOptions options;
    if (aarch64) {
        use_aarch64_installer(package);
        options = emulated(package);
    } else {
        options.argv = {package.installer()};
    }
    options.env = {{"LANGUAGE", "ja"}};
    Terminal t(options);
    Frames frames;
    EXPECT_TRUE(t.wait_for([&] { return rig::in_window(t, JA_WELCOME); }, 30s)) << t.dump();
    frames.welcome = t.screen();
    t.press(Key::Enter);
    EXPECT_TRUE(
        t.wait_for([&] { return rig::in_window(t, rig::window_title(JA_COMPLETION)); }, 30s))
        << t.dump();
    frames.completion = t.screen();
    EXPECT_TRUE(rig::play(t, {rig::tab_to("終了"), rig::press(Key::Enter)}));
    frames.status = t.wait_exit(30s);
    frames.calls = package.calls();
    EXPECT_NE(t.install_log().find(" Installer started.\n"), std::string::npos) << t.install_log();
    return frames;
}

TEST(Aarch64, WholeInstallationInJapaneseAsOnTheBuildMachine) {
    Frames host = japanese_installation(false);
    Frames emulated_run = japanese_installation(true);
    EXPECT_EQ(emulated_run.status, std::optional<int>(0));
    EXPECT_EQ(emulated_run.welcome, host.welcome);
    EXPECT_EQ(emulated_run.completion, host.completion);
    EXPECT_EQ(emulated_run.calls,
              (rig::records::Lines{rig::records::CALL_CHECK, rig::records::CALL_XSERVER,
                                   rig::records::CALL_PM_CHECK, rig::records::CALL_INSTALL}));
}

TEST(Aarch64, WithoutRootItSaysSoAndDoesNothing) {
    // Inside an ordinary user's sandbox (a user namespace) only that user exists.
    if (::geteuid() != 0) GTEST_SKIP() << rig::kOtherUserNeedsRoot;
    FixturePackage package;
    use_aarch64_installer(package);
    ASSERT_TRUE(package.open_to_all_users());
    rig::TempDir out;
    const std::string err_file = out / "stderr";
    RunOptions options;
    options.argv = rig::as_ordinary_user({QVX_QEMU, package.installer()}, err_file);
    Terminal t(options);
    ASSERT_EQ(t.wait_exit(std::chrono::seconds(30)), 1) << t.dump();
    EXPECT_EQ(rig::read_file(err_file), "The Quorvex Tools installer must be run as root.\n");
    EXPECT_FALSE(t.install_log_exists());
    EXPECT_EQ(t.printk(), "7 4 1 7");
    EXPECT_TRUE(package.calls().empty());
}

}  // namespace
