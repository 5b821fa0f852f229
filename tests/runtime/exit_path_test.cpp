// The exit path on a real terminal: a confirmed cancel ends with status 0, a fatal
// error shows the Error dialog (over an open wait notice too), logs the whole message
// and ends with status 1; every end gives the console log level back, also when the
// terminal cannot be driven at all.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>

#include "support/dialog_run.hpp"
#include "support/log_reader.hpp"
#include "support/newt_screen.hpp"
#include "support/session.hpp"
#include "support/terminal.hpp"

namespace {

using namespace rig::acts;
using rig::Terminal;

const std::string LEVELS = "7 4 1 7";
const std::string TIMESTAMP = R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}[+-]\d{4}: )";

TEST(ExitPath, ConfirmedCancelEndsWithZero) {
    Terminal term(rig::dialog({"cancel-exit", "Welcome", "Welcome to the installer."}));
    ASSERT_TRUE(term.wait_for_text("Welcome to the installer.")) << term.dump();
    EXPECT_EQ(term.printk(), "3 4 1 7") << "lowered while the screen is up\n" << term.dump();

    ASSERT_TRUE(
        rig::play(term, {press(Key::Tab), focus("Cancel"), press(Key::Enter), see("Are you sure"),
                         press(Key::Tab), focus("Yes"), press(Key::Enter)}));
    ASSERT_EQ(term.wait_exit(), 0) << term.dump();

    EXPECT_FALSE(term.find("Welcome")) << "the screen is taken down\n" << term.dump();
    EXPECT_EQ(term.printk(), LEVELS) << term.dump();
    auto entries = rig::log_entries(term.install_log());
    ASSERT_FALSE(entries.empty()) << term.dump();
    EXPECT_EQ(entries.back(), "Exiting with code 0\n") << term.dump();
}

std::string words(std::size_t length) {
    std::string text;
    for (int i = 0; text.size() < length; ++i) text += "w" + std::to_string(1000 + i) + " ";
    text.resize(length);
    return text;
}

struct FatalCase {
    const char* name;
    std::string message;
    std::string first_line;  // how the dialog's text starts
    std::string last_word;   // how it ends
};
// Names the case in failure messages.
void PrintTo(const FatalCase& c, std::ostream* out) { *out << c.name; }

class FatalError : public testing::TestWithParam<FatalCase> {};

TEST_P(FatalError, IsLoggedWholeShownAndEndsWithOne) {
    const FatalCase& c = GetParam();
    Terminal term(rig::dialog({"fatal", c.message}));
    ASSERT_TRUE(rig::play(term, {see(c.first_line), focus("Exit")}));
    auto frame = rig::frame_around(term, c.first_line);
    ASSERT_TRUE(frame) << term.dump();
    EXPECT_TRUE(rig::frame_intact(term, *frame)) << term.dump();
    EXPECT_NE(term.row(frame->top).find("┤ Error ├"), std::string::npos) << term.dump();
    // The window leaves the root text and the help line visible.
    EXPECT_GE(frame->top, 1) << term.dump();
    EXPECT_LE(frame->bottom, 22) << term.dump();

    // The entry is in the log before the dialog is answered.
    auto entries = rig::log_entries(term.install_log());
    ASSERT_FALSE(entries.empty()) << term.dump();
    EXPECT_EQ(entries.back(), "Error: " + c.message + "\n") << term.dump();

    // A text taller than the window scrolls: the whole of it can be read.
    if (!term.find(c.last_word)) {
        term.press(Key::Tab);
        for (int i = 0; i < 100; ++i) term.press(Key::Down);
        ASSERT_TRUE(term.wait_for_text(c.last_word)) << term.dump();
        term.press(Key::Tab);
        ASSERT_TRUE(term.wait_for([&] { return rig::focused_button(term) == "Exit"; }))
            << term.dump();
    }

    term.press(Key::Enter);
    ASSERT_EQ(term.wait_exit(), 1) << term.dump();
    EXPECT_EQ(term.printk(), LEVELS) << term.dump();
    entries = rig::log_entries(term.install_log());
    ASSERT_GE(entries.size(), 2u) << term.dump();
    EXPECT_EQ(entries[entries.size() - 2], "Error: " + c.message + "\n") << term.dump();
    EXPECT_EQ(entries.back(), "Exiting with code 1\n") << term.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Messages, FatalError,
    testing::Values(FatalCase{"Short", "The requirement check failed.",
                              "The requirement check failed.", "failed."},
                    // 999 characters and the NUL fill the first 1000-byte buffer.
                    FatalCase{"FitsTheFirstBuffer", words(999), "w1000 w1001 w1002", "w1165 w11"},
                    FatalCase{"GrownSeveralTimes", words(4321), "w1000 w1001 w1002", "w1719 w"},
                    // One entry: the continuation lines carry no timestamp.
                    FatalCase{"WithNewlines", "Installing failed:\npackage a\npackage b",
                              "Installing failed:", "package b"}),
    [](const auto& info) { return std::string(info.param.name); });

// The Error dialog as a user sees it: title, text, " Exit " with the focus.
TEST(FatalError, ShowsTheErrorDialog) {
    Terminal term(rig::dialog({"fatal", "Installing failed:\npackage a\npackage b"}));
    ASSERT_TRUE(rig::play(term, {see("Installing failed:"), focus("Exit")}));
    auto frame = rig::frame_around(term, "Installing failed:");
    ASSERT_TRUE(frame) << term.dump();
    EXPECT_TRUE(rig::frame_intact(term, *frame)) << term.dump();
    EXPECT_NE(term.row(frame->top).find("┤ Error ├"), std::string::npos) << term.dump();
    auto first = term.find("Installing failed:");
    EXPECT_EQ(term.find("package a"), std::make_pair(first->first + 1, first->second));
    EXPECT_EQ(term.find("package b"), std::make_pair(first->first + 2, first->second));
    EXPECT_TRUE(rig::find_button(term, " Exit ")) << term.dump();

    // One entry of three lines in the raw log.
    term.press(Key::Enter);
    ASSERT_EQ(term.wait_exit(), 1) << term.dump();
    const std::regex entry(TIMESTAMP + "Error: Installing failed:\npackage a\npackage b\n" +
                           TIMESTAMP + "Exiting with code 1\n$");
    EXPECT_TRUE(std::regex_search(term.install_log(), entry)) << term.dump();
}

TEST(FatalError, ComesUpOverTheWaitNotice) {
    Terminal term(
        rig::dialog({"wait-fatal", "50", "5", "Please wait while installing is in progress",
                     "The installation failed."}));
    ASSERT_TRUE(term.wait_for_text("Please wait while installing")) << term.dump();
    auto notice = rig::frame_around(term, "Please wait while installing");
    ASSERT_TRUE(notice) << term.dump();

    term.press(Key::Space);  // lets the driver report the failure
    ASSERT_TRUE(rig::play(term, {see("The installation failed."), focus("Exit")}));
    auto error = rig::frame_around(term, "The installation failed.");
    ASSERT_TRUE(error) << term.dump();
    EXPECT_NE(term.row(error->top).find("┤ Error ├"), std::string::npos) << term.dump();
    // The Error window is drawn above the notice, which it covers.
    EXPECT_LE(error->left, notice->left) << term.dump();
    EXPECT_FALSE(term.find("Please wait while")) << term.dump();

    term.press(Key::Enter);
    ASSERT_EQ(term.wait_exit(), 1) << term.dump();
    EXPECT_FALSE(term.find("The installation failed.")) << term.dump();
    EXPECT_EQ(term.printk(), LEVELS) << term.dump();
    auto entries = rig::log_entries(term.install_log());
    ASSERT_GE(entries.size(), 2u) << term.dump();
    EXPECT_EQ(entries[entries.size() - 2], "Error: The installation failed.\n") << term.dump();
    EXPECT_EQ(entries.back(), "Exiting with code 1\n") << term.dump();
}

struct TerminalCase {
    const char* name;
    std::optional<std::string> term;
};
// Names the case in failure messages.
void PrintTo(const TerminalCase& c, std::ostream* out) { *out << c.name; }

class UnusableTerminal : public testing::TestWithParam<TerminalCase> {};

// The terminal library ends the process itself while the screen is being started:
// status 1, no exit entry, and the console log level still comes back.
TEST_P(UnusableTerminal, StillGivesTheConsoleLevelBack) {
    rig::RunOptions options = rig::dialog({"next-cancel", "Welcome", "Welcome."});
    options.term = GetParam().term;
    Terminal term(options);
    ASSERT_EQ(term.wait_exit(), 1) << term.dump();
    EXPECT_EQ(term.printk(), LEVELS) << term.dump();
    EXPECT_EQ(rig::dialog_answer(term), "") << term.dump();
    auto entries = rig::log_entries(term.install_log());
    ASSERT_FALSE(entries.empty()) << term.dump();
    EXPECT_EQ(entries.back(), "Dialog driver started.\n") << term.dump();
}

INSTANTIATE_TEST_SUITE_P(Terms, UnusableTerminal,
                         testing::Values(TerminalCase{"Unset", std::nullopt},
                                         TerminalCase{"NotInTheDatabase", "nosuchterm"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
