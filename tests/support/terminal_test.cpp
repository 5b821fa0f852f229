// The terminal rig on small programs: what the screen shows where and in which
// colours, the bytes keys send, terminal queries answered, the environment and size
// the program gets, exit statuses, reading newt's layouts off the screen, a session's
// failure report, and that a wrong expectation fails.
#include "support/terminal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "support/newt_screen.hpp"
#include "support/session.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using rig::Key;
using rig::RunOptions;
using rig::Terminal;

RunOptions shell(const std::string& script, const std::string& cwd = "") {
    RunOptions o;
    o.argv = {"sh", "-c", script};
    o.sandboxed = false;
    o.cwd = cwd;
    return o;
}

TEST(Terminal, ShowsTextByRowAndColumnWithColours) {
    Terminal t(shell(
        R"(printf '\033[2J\033[3;5Hhello \033[31;47mRED\033[0m \033[7mrev\033[0m \033[1mbold\033[0m'; )"
        R"(printf '\033[10;1H\342\224\202wide:\344\270\255x'; )"
        // A focused newt button as newt draws it: box lines in the button colours, the
        // label row in the actbutton colours; here with a double-width label.
        R"(printf '\033[13;3H\033[37;41m\342\224\202\033[31;47m \346\254\241 > \033[37;41m\342\224\202\033[0m'; )"
        R"(sleep 30)"));
    ASSERT_TRUE(t.wait_for_text("\u6b21 >")) << t.dump();
    EXPECT_EQ(t.find("hello"), std::make_pair(2, 4));
    EXPECT_EQ(t.find("RED"), std::make_pair(2, 10));
    EXPECT_EQ(t.cell(2, 10).text, "R");
    EXPECT_EQ(t.cell(2, 10).fg, 1);
    EXPECT_EQ(t.cell(2, 10).bg, 7);
    EXPECT_EQ(t.cell(2, 4).fg, -1);  // the terminal's default colour
    EXPECT_EQ(t.cell(2, 4).bg, -1);
    EXPECT_TRUE(t.cell(2, 14).reverse);
    EXPECT_FALSE(t.cell(2, 10).reverse);
    EXPECT_TRUE(t.cell(2, 18).bold);
    // A row is all 80 columns, blanks kept; the screen is 24 rows joined by '\n'.
    EXPECT_EQ(t.row(2), std::string(4, ' ') + "hello RED rev bold" + std::string(58, ' '));
    std::string screen = t.screen();
    EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 23);
    EXPECT_EQ(screen.substr(0, 81 * 3),
              std::string(80, ' ') + "\n" + std::string(80, ' ') + "\n" + t.row(2) + "\n");
    EXPECT_EQ(t.row(0), std::string(80, ' '));
    // UTF-8 cells: a box line, and a double-width character taking two columns.
    EXPECT_EQ(t.cell(9, 0).text, "\u2502");
    EXPECT_EQ(t.find("x"), std::make_pair(9, 8));
    EXPECT_EQ(t.cell(9, 6).text, "\u4e2d");
    EXPECT_EQ(t.cell(9, 7).text, "");
    EXPECT_EQ(rig::focused_button(t), "\u6b21 >");
    EXPECT_EQ(t.cell(12, 5).bg, 7);  // the right half shows the character's colours
    // Every byte written is kept.
    EXPECT_NE(t.output().find("\033[31;47mRED\033[0m"), std::string::npos);
}

TEST(Terminal, KeysArriveAsXtermSendsThem) {
    rig::TempDir dir;
    const std::string all = "\r\t\033[Z \033[A\033[B\033[D\033[C\033[24~\033";
    {
        Terminal t(shell("stty raw -echo; echo ready; head -c " + std::to_string(all.size()) +
                             " >keys; echo done",
                         dir.path()));
        ASSERT_TRUE(t.wait_for_text("ready")) << t.dump();
        for (Key k : {Key::Enter, Key::Tab, Key::BackTab, Key::Space, Key::Up, Key::Down, Key::Left,
                      Key::Right, Key::F12, Key::Escape})
            t.press(k);
        ASSERT_EQ(t.wait_exit(), 0) << t.dump();
        EXPECT_EQ(rig::read_file(dir.path() + "/keys"), all);
    }
    // After DECCKM (cursor keys in application mode) arrows come as SS3 sequences.
    {
        Terminal t(
            shell(R"(printf '\033[?1h'; stty raw -echo; echo ready; head -c 6 >keys)", dir.path()));
        ASSERT_TRUE(t.wait_for_text("ready")) << t.dump();
        t.press(Key::Up);
        t.send("z\n\001");
        ASSERT_EQ(t.wait_exit(), 0) << t.dump();
        EXPECT_EQ(rig::read_file(dir.path() + "/keys"), "\033OAz\n\001");
    }
}

TEST(Terminal, AnswersTerminalQueries) {
    rig::TempDir dir;
    // Cursor position report: the reply travels from libvterm back through the pty.
    Terminal t(shell(R"(stty raw -echo; printf '\033[5;9H\033[6n'; head -c 6 >reply)", dir.path()));
    ASSERT_EQ(t.wait_exit(), 0) << t.dump();
    EXPECT_EQ(rig::read_file(dir.path() + "/reply"), "\033[5;9R");
}

TEST(Terminal, GivesTheProgramACleanEnvironmentSizeAndFolder) {
    ::setenv("QVX_RIG_LEAK", "1", 1);
    rig::TempDir dir;
    RunOptions o = shell("env | sort >env; stty size >size; pwd >pwd", dir.path());
    o.rows = 30;
    o.cols = 100;
    o.env = {{"EXTRA", "a b"}};
    Terminal t(o);
    ASSERT_EQ(t.wait_exit(), 0) << t.dump();
    std::string env = rig::read_file(dir.path() + "/env");
    const char* home = std::getenv("HOME");
    std::string expected = "EXTRA=a b\nHOME=" + std::string(home ? home : "/") +
                           "\nLANG=C.UTF-8\nPATH=/usr/sbin:/usr/bin:/sbin:/bin\nTERM=xterm\n";
    // sh itself adds PWD (and some shells OLDPWD/SHLVL/_): take those out, and the
    // sanitizer settings that the rig hands on from the test's own environment.
    std::string kept;
    size_t pos = 0;
    while (pos < env.size()) {
        size_t nl = env.find('\n', pos);
        std::string line = env.substr(pos, nl - pos + 1);
        pos = nl + 1;
        if (line.rfind("PWD=", 0) == 0 || line.rfind("OLDPWD=", 0) == 0 ||
            line.rfind("SHLVL=", 0) == 0 || line.rfind("_=", 0) == 0 ||
            line.find("SAN_OPTIONS=") != std::string::npos)
            continue;
        kept += line;
    }
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(rig::read_file(dir.path() + "/size"), "30 100\n");
    EXPECT_EQ(rig::read_file(dir.path() + "/pwd"), dir.path() + "\n");

    RunOptions no_term = shell("echo \"TERM=${TERM-unset}\" >term; pwd >pwd", dir.path());
    no_term.term = std::nullopt;
    Terminal u(no_term);
    ASSERT_EQ(u.wait_exit(), 0) << u.dump();
    EXPECT_EQ(rig::read_file(dir.path() + "/term"), "TERM=unset\n");

    // Without a cwd the program starts in a fresh folder of its own.
    Terminal v(shell("pwd; ls -A | wc -l"));
    ASSERT_EQ(v.wait_exit(), 0) << v.dump();
    EXPECT_NE(v.row(0).find("/qvx-rig."), std::string::npos) << v.dump();
    EXPECT_EQ(v.row(1).substr(0, 2), "0 ");
}

TEST(Terminal, ReportsExitStatusSignalAndTimeout) {
    struct Case {
        const char* script;
        int status;
    } cases[] = {{"exit 0", 0}, {"exit 42", 42}, {"kill -9 $$", -1}};
    for (const auto& c : cases) {
        Terminal t(shell(c.script));
        EXPECT_EQ(t.wait_exit(), c.status) << c.script;
        EXPECT_FALSE(t.running());
    }
    auto start = std::chrono::steady_clock::now();
    {
        // A program that outlives the test is killed with its children and reaped.
        Terminal t(shell("sleep 60 & sleep 60; echo never"));
        EXPECT_TRUE(t.running());
        EXPECT_EQ(t.wait_exit(200ms), std::nullopt);
        EXPECT_TRUE(t.running());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // The last output before the end is on the screen once wait_exit returns.
    Terminal t(shell("printf 'last words'"));
    ASSERT_EQ(t.wait_exit(), 0);
    EXPECT_EQ(t.find("last words"), std::make_pair(0, 0)) << t.dump();
}

TEST(Terminal, FindsNewtsFocusedButtonAndDrivesIt) {
    struct Case {
        std::vector<Key> keys;  // pressed after the first screen
        const char* focused;    // focus before the last key
        int status;
    } cases[] = {
        {{Key::Enter}, "Second", 2},
        {{Key::Tab, Key::Enter}, "First", 1},
        {{Key::Tab, Key::BackTab, Key::Space}, "Second", 2},
        {{Key::Left, Key::Enter}, "First", 1},
        {{Key::F12}, "Second", 3},
    };
    for (const auto& c : cases) {
        RunOptions o;
        o.argv = {QVX_NEWT_PROBE};
        o.sandboxed = false;
        Terminal t(o);
        ASSERT_TRUE(t.wait_for([&] { return rig::focused_button(t) == "Second"; })) << t.dump();
        EXPECT_TRUE(t.find("Probe").has_value());
        EXPECT_TRUE(t.find("First").has_value());
        for (size_t i = 0; i + 1 < c.keys.size(); ++i) {
            t.press(c.keys[i]);
            const char* want = c.keys[i] == Key::BackTab ? "Second" : "First";
            ASSERT_TRUE(t.wait_for([&] { return rig::focused_button(t) == want; })) << t.dump();
        }
        EXPECT_EQ(rig::focused_button(t), c.focused) << t.dump();
        t.press(c.keys.back());
        EXPECT_EQ(t.wait_exit(), c.status) << t.dump();
    }
}

TEST(Terminal, WaitForAbsentTextFailsAtItsDeadline) {
    Terminal t(shell("echo present; sleep 30"));
    ASSERT_TRUE(t.wait_for_text("present"));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(t.wait_for_text("absent", 300ms));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 2s);
    EXPECT_FALSE(t.wait_for_gone("present", 100ms));
    EXPECT_FALSE(rig::focused_button(t).has_value());
    // The dump numbers the rows and says when no log was written.
    std::string d = t.dump();
    EXPECT_NE(d.find(" 0|present"), std::string::npos) << d;
    EXPECT_NE(d.find("(none)"), std::string::npos) << d;
}

// A wait judges a screen update whole, also when its writer was kept from going on
// in the middle of it: here by work between the update's two writes, as the
// scheduler does under load between the pieces the kernel cuts a long write into.
// The wait for the first part sees the second. A writer that never sleeps still
// lets a wait end: at its deadline, with the screen as it stands.
TEST(Terminal, WaitsSeeUpdatesWholeThoughTheirWriterPausedInThem) {
    const std::string work = "i=0; while [ $i -lt 100000 ]; do i=$((i+1)); done; ";
    Terminal t(shell("printf '\\033[2J\\033[1;1Hfirst part'; " + work +
                     "printf '\\033[24;1Hsecond part'; sleep 30"));
    ASSERT_TRUE(t.wait_for_text("first part")) << t.dump();
    EXPECT_EQ(t.find("second part"), std::make_pair(23, 0)) << t.dump();

    Terminal busy(shell("printf ready; while :; do :; done"));
    EXPECT_TRUE(busy.wait_for_text("ready", 1s)) << busy.dump();
}

// Reading a screen laid out as newt lays out a list: a framed window whose title
// holds the first entry's word, the entries one under the other (also in wide
// characters), and a row of two buttons.
TEST(ScreenReading, StackedLinesTitlesAndButtonRows) {
    Terminal t(shell(
        R"(printf '\033[2J\033[3;3H\342\224\214\342\224\244 Upgrade components \342\224\234\342\224\220'; )"
        R"(printf '\033[5;10HUpgrade\033[6;10HRemove'; )"
        R"(printf '\033[8;10H\346\254\241\343\201\270 >\033[9;10H\347\265\202\344\272\206'; )"
        R"(printf '\033[11;10H\342\224\202 Next > \342\224\202  \342\224\202 Cancel \342\224\202'; )"
        R"(echo; echo ready; sleep 30)"));
    ASSERT_TRUE(t.wait_for_text("ready")) << t.dump();
    // The title's "Upgrade" comes first; the stacked entries are found below it.
    EXPECT_EQ(t.find("Upgrade"), std::make_pair(2, 5));
    EXPECT_TRUE(rig::shows_lines(t, {"Upgrade", "Remove"})) << t.dump();
    EXPECT_FALSE(rig::shows_lines(t, {"Remove", "Upgrade"})) << t.dump();
    EXPECT_FALSE(rig::shows_lines(t, {"Upgrade", "Cancel"})) << t.dump();
    EXPECT_TRUE(rig::shows_lines(t, {"\u6b21\u3078 >", "\u7d42\u4e86"})) << t.dump();
    EXPECT_TRUE(t.find(rig::window_title("Upgrade components"))) << t.dump();
    EXPECT_FALSE(t.find(rig::window_title("Upgrade"))) << t.dump();
    // The entries' span in columns: the wide label takes two per character.
    EXPECT_EQ(rig::lowest(t, "\u6b21\u3078 >")->end - rig::lowest(t, "\u6b21\u3078 >")->first, 6);
    auto row = rig::button_row(t, "Next >", "Cancel");
    ASSERT_TRUE(row) << t.dump();
    EXPECT_EQ(*row, (rig::ButtonRow{6, 29})) << t.dump();
    EXPECT_FALSE(rig::button_row(t, "Cancel", "Next >"));
}

// A session names the act that did not hold, its place and why, with the screen.
TEST(Session, AFailedActIsNamedWithTheScreen) {
    Terminal t(shell("echo present; sleep 30"));
    ASSERT_TRUE(rig::play(t, {rig::see("present"), rig::absent("absent")}));
    ::testing::AssertionResult failed =
        rig::play(t, {rig::see("present"), rig::gone("present", 200ms), rig::see("never")});
    EXPECT_FALSE(failed);
    EXPECT_NE(std::string(failed.message()).find("act 2 of 3, gone \"present\": still shown"),
              std::string::npos)
        << failed.message();
    EXPECT_NE(std::string(failed.message()).find(" 0|present"), std::string::npos);
    EXPECT_FALSE(rig::perform(t, rig::focus("Next >", 200ms)));
    EXPECT_FALSE(rig::perform(t, rig::custom("own act", [](Terminal&) { return "it failed"; })));
}

TEST(Terminal, RunsTheInstallerOnlyInTheSandbox) {
    for (const std::string& program : {rig::installer_binary(), rig::dialog_driver()}) {
        for (const std::vector<std::string>& argv :
             {std::vector<std::string>{program},
              std::vector<std::string>{"/usr/bin/qemu-aarch64-static", program}}) {
            RunOptions o;
            o.argv = argv;
            o.sandboxed = false;
            EXPECT_THROW(Terminal t(o), std::invalid_argument) << argv.front() << " " << program;
        }
    }
}

// Run only by the ctest entry support_rig_reports_wrong_expectation, which passes
// when this test is reported as failed.
TEST(RigSelfCheck, DISABLED_WrongExpectationFails) {
    Terminal t(shell("echo what is shown; sleep 30"));
    ASSERT_TRUE(t.wait_for_text("what is shown"));
    EXPECT_TRUE(t.wait_for_text("what is never shown", 200ms)) << t.dump();
}

}  // namespace
