// The terminal test rig: runs a program (normally the real installer, inside the
// sandbox) on a pseudo-terminal whose output feeds a libvterm screen, so a test reads
// what a user sees, cell by cell, and types keys at it. Waits poll the screen with a
// deadline; there are no fixed sleeps. Reading newt's windows and buttons off that
// screen is newt_screen.hpp's; scripted sessions are session.hpp's.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/sandbox.hpp"

namespace rig {

using namespace std::chrono_literals;

struct RunOptions {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::string cwd;                // working directory of the program; empty: a temp dir
    bool sandboxed = true;          // the installer and the dialog driver refuse to run without
    SandboxOptions sandbox;
    int rows = 24;
    int cols = 80;
    std::optional<std::string> term = "xterm";  // nullopt: TERM unset
    std::vector<std::pair<std::string, std::string>>
        env;                       // on top of TERM, LANG=C.UTF-8, PATH, HOME
    bool ignore_hangup = false;    // the program starts with SIGHUP ignored (as under nohup)
    bool die_with_parent = false;  // killed when the test process ends, however it ends
    // A wait judges the screen only when it shows whole updates: every process
    // writing to the terminal asleep (a screen program waiting for a key, a command or
    // a timer) and all it wrote read. Off, a pause of a few milliseconds in the output
    // counts as the end of an update, for a program that never sleeps (an emulated
    // machine's console); under load such a pause also comes in the middle of one.
    bool whole_updates = true;
};

enum class Key { Enter, Tab, BackTab, Space, Up, Down, Left, Right, F12, Escape };

struct Cell {
    std::string text;  // UTF-8 of the cell, " " when empty
    // Colours as libvterm reports them: a palette index 0..255, -1 for the
    // terminal's default colour, 0x1000000 + 0xRRGGBB for a direct colour.
    int fg = 0;
    int bg = 0;
    bool reverse = false;
    bool bold = false;
};

// Each Terminal has a temporary folder for its sandbox state (and the program's
// working directory unless RunOptions::cwd is set), removed by the destructor, which
// first kills the program's whole process group; set QVX_KEEP_TEMP to keep it.
class Terminal {
public:
    explicit Terminal(RunOptions options);
    // A screen with no program behind it: it shows what `feed` writes, for a screen
    // that is read from elsewhere (a virtual machine's VGA text buffer).
    Terminal(int rows, int cols);
    ~Terminal();  // kills the program if it still runs
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Screen contents as a user sees them (the last read state).
    std::string row(int r) const;  // the whole row, trailing blanks kept
    std::string screen() const;    // all rows joined by '\n'
    int rows() const;              // the screen's size, as RunOptions set it
    int cols() const;
    Cell cell(int r, int c) const;
    // `count` cells of row `r` from column `c` on, as text, cut at the right edge.
    std::string cells(int r, int c, int count) const;
    // Row and column of the first occurrence of `text`, if shown.
    std::optional<std::pair<int, int>> find(const std::string& text) const;

    // Reads output until `done` holds on a screen of whole updates (see
    // RunOptions::whole_updates) or the deadline passes; then `done` as the screen
    // stands, false when it does not hold.
    bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s);
    bool wait_for_text(const std::string& text, std::chrono::milliseconds timeout = 10s);
    bool wait_for_gone(const std::string& text, std::chrono::milliseconds timeout = 10s);

    void send(const std::string& bytes);
    void press(Key key);
    // Writes `bytes` to the screen as if the program had written them.
    void feed(const std::string& bytes);

    // Waits for the program to end; its exit status, -1 when killed by a signal, or
    // nullopt on timeout.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = 10s);
    bool running();
    // Every byte the program wrote to the terminal so far.
    const std::string& output() const;

    // Sends `signal_number` to the program (the process the rig started, which the
    // sandbox becomes by exec).
    void send_signal(int signal_number);
    // Gives the terminal a new size, as a user resizing the window does (SIGWINCH).
    void resize(int rows, int cols);
    // Gives the terminal back the modes it had before the program started, as a
    // job-control shell does when the program is stopped; false when it cannot.
    bool give_back_initial_modes();
    // Closes the terminal's master side, as closing the window does; nothing more is
    // read from it afterwards.
    void hang_up();
    // Terminal modes (termios flags and control characters) of the pty now, as `stty
    // -g` gives them, and as they were when the program started.
    std::string tty_modes() const;
    const std::string& initial_tty_modes() const;
    // What the program's escape sequences set: cursor visibility, the alternate
    // screen, the window title ("" when never set).
    bool cursor_visible() const;
    bool alternate_screen() const;
    const std::string& title() const;

    // What the sandbox recorded of the run (see SandboxRecords).
    const std::string& state_dir() const;
    std::string install_log() const;
    bool install_log_exists() const;
    std::string printk() const;
    std::string shutdown_calls() const;

    // Screen, focused button and the sandbox's records, for a failing test's message.
    std::string dump() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace rig
