// The pseudo-terminal and its libvterm screen: starting the program, reading what it
// writes, typing keys, and the terminal state its escape sequences set.
#include "support/terminal.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "support/newt_screen.hpp"
#include "support/temp_dir.hpp"

namespace rig {

namespace {

constexpr int kPollMs = 20;
// Bytes that follow within kSettleGapMs are read as one burst, which stops after
// kSettleMaxMs, so that a program that never pauses still lets waits judge the
// screen. Where whole updates are not known (RunOptions::whole_updates off), a wait
// takes such a pause for the end of an update.
constexpr int kSettleGapMs = 5;
constexpr int kSettleMaxMs = 100;
// While a wait's condition holds on a screen that may still be in the middle of an
// update, the screen is looked at again this often.
constexpr int kWholePollMs = 5;

// UTF-8 encoding of one code point.
void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The colour of a cell as one int: -1 is the terminal's default colour, 0..255 a
// palette index, and 0x1000000 + 0xRRGGBB a direct colour.
int colour_code(const VTermColor& c, bool is_fg) {
    if (is_fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
    return 0x1000000 | (c.rgb.red << 16) | (c.rgb.green << 8) | c.rgb.blue;
}

// A program name without a slash is looked up in the child's PATH, here, so that
// the child only has to call execve.
std::string resolve_program(const std::string& name, const std::string& path_var) {
    if (name.find('/') != std::string::npos) return name;
    std::stringstream dirs(path_var);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return name;
}

// The modes of a pty's slave side in the form of `stty -g`; "" when unreadable.
std::string read_tty_modes(const std::string& slave) {
    int fd = ::open(slave.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "";
    struct termios t {};
    bool ok = ::tcgetattr(fd, &t) == 0;
    ::close(fd);
    if (!ok) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%x:%x:%x:%x", t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag);
    std::string modes = text;
    for (cc_t c : t.c_cc) {
        std::snprintf(text, sizeof text, ":%x", c);
        modes += text;
    }
    return modes;
}

// Whether the process behind /proc/PID `dir` writes to the terminal `tty`: its
// standard output or error is that device.
bool writes_to(const std::string& dir, dev_t tty) {
    for (const char* fd : {"/fd/1", "/fd/2"}) {
        struct stat st {};
        if (::stat((dir + fd).c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == tty)
            return true;
    }
    return false;
}

// Whether a thread's /proc stat line shows it running or runnable ('R', also when
// the scheduler has taken the processor from it) or in an uninterruptible wait
// ('D'): such a thread may be halfway through what it writes.
bool busy_thread(const std::string& stat_path) {
    int fd = ::open(stat_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;  // ended meanwhile
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return false;
    buf[n] = '\0';
    // "PID (COMMAND) STATE ...": the command may hold blanks and parentheses.
    const char* command_end = std::strrchr(buf, ')');
    if (command_end == nullptr || command_end[1] != ' ') return false;
    return command_end[2] == 'R' || command_end[2] == 'D';
}

// A folder's entries, the folder closed however the reading ends.
struct CloseFolder {
    void operator()(DIR* folder) const { ::closedir(folder); }
};
using Folder = std::unique_ptr<DIR, CloseFolder>;

Folder open_folder(const std::string& path) { return Folder(::opendir(path.c_str())); }

// Whether a process (its /proc folder `dir`) has a thread that is busy_thread().
bool has_busy_thread(const std::string& dir) {
    Folder tasks = open_folder(dir + "/task");
    if (!tasks) return false;  // ended meanwhile
    while (const dirent* task = ::readdir(tasks.get())) {
        if (task->d_name[0] == '.') continue;
        if (busy_thread(dir + "/task/" + task->d_name + "/stat")) return true;
    }
    return false;
}

// Whether every process writing to `tty` is asleep, stopped or ended, each of its
// threads: none of them is in the middle of an update then.
bool writers_asleep(dev_t tty) {
    Folder proc = open_folder("/proc");
    if (!proc) return true;  // nothing to tell by: the pause in the output decides
    while (const dirent* entry = ::readdir(proc.get())) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        const std::string dir = std::string("/proc/") + entry->d_name;
        if (writes_to(dir, tty) && has_busy_thread(dir)) return false;
    }
    return true;
}

}  // namespace

struct Terminal::Impl {
    RunOptions options;
    std::unique_ptr<TempDir> temp;  // holds the state folder and the default cwd
    SandboxRecords records;
    pid_t pid = -1;
    int master = -1;
    bool eof = false;     // the slave side is closed by everyone
    bool exited = false;  // the child has ended (not yet reaped, see reap())
    int status = 0;       // its decoded status once exited
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    std::string output;
    std::string slave_path;     // the pty's slave side, for its modes
    dev_t slave_device = 0;     // its device number, to know who writes to it
    std::string initial_modes;  // its modes before the program ran
    termios initial_termios{};  // the same, to give back
    bool cursor_visible = true;
    bool alternate_screen = false;
    std::string title;

    ~Impl();
    void start();
    void make_screen();
    // Reads what the program wrote for up to `timeout_ms`; true when bytes came.
    bool pump(int timeout_ms);
    bool read_available();
    // Whether the screen shows a whole update: see RunOptions::whole_updates.
    bool whole();
    void feed(const char* bytes, size_t n);
    void flush_replies();
    void write_all(const std::string& bytes);
    void check_exit();
    void reap();
};

void Terminal::Impl::start() {
    temp = std::make_unique<TempDir>("qvx-rig");
    records.state_dir = temp->path() + "/state";
    std::string cwd = options.cwd;
    if (cwd.empty()) {
        cwd = temp->path() + "/cwd";
        ::mkdir(cwd.c_str(), 0755);
    }
    if (options.argv.empty()) throw std::invalid_argument("RunOptions::argv is empty");
    // The installer and the dialog driver write the log and printk and may reboot:
    // they run inside the sandbox or not at all, also when started through another
    // program (an emulator, a tracer).
    for (const std::string& arg : options.argv) {
        if (!options.sandboxed && runs_only_sandboxed(arg))
            throw std::invalid_argument(arg + " runs only inside the sandbox");
    }

    const std::string path_var = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    const char* home = std::getenv("HOME");
    std::vector<std::string> env;
    if (options.term) env.push_back("TERM=" + *options.term);
    env.push_back("LANG=C.UTF-8");
    env.push_back(path_var);
    env.push_back(std::string("HOME=") + (home && *home ? home : "/"));
    // A sanitizer build's settings reach the program too, so that a report from the
    // installer ends it with the test command's chosen status.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    for (const auto& [k, v] : options.env) env.push_back(k + "=" + v);

    std::vector<std::string> args = options.argv;
    if (options.sandboxed)
        args = sandboxed_command(options.sandbox, records.state_dir, options.argv);
    else
        ::mkdir(records.state_dir.c_str(), 0755);
    std::string program = resolve_program(args[0], path_var.substr(5));

    // Everything the child needs is built before the fork.
    std::vector<char*> argv_c, env_c;
    for (auto& a : args) argv_c.push_back(a.data());
    argv_c.push_back(nullptr);
    for (auto& e : env) env_c.push_back(e.data());
    env_c.push_back(nullptr);

    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(options.rows);
    ws.ws_col = static_cast<unsigned short>(options.cols);
    pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGHUP, options.ignore_hangup ? SIG_IGN : SIG_DFL);
        // (Set before exec, it holds for the program; a test that is killed leaves
        // nothing running, a virtual machine above all.)
        if (options.die_with_parent) ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::chdir(cwd.c_str()) != 0) {
            dprintf(2, "rig: cannot enter %s: %s\n", cwd.c_str(), std::strerror(errno));
            _exit(127);
        }
        ::execve(program.c_str(), argv_c.data(), env_c.data());
        dprintf(2, "rig: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
        _exit(127);
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    if (const char* name = ::ptsname(master)) slave_path = name;
    if (struct stat st{}; !slave_path.empty() && ::stat(slave_path.c_str(), &st) == 0)
        slave_device = st.st_rdev;
    initial_modes = read_tty_modes(slave_path);
    if (int fd = ::open(slave_path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        fd >= 0) {
        ::tcgetattr(fd, &initial_termios);
        ::close(fd);
    }
    make_screen();
}

void Terminal::Impl::make_screen() {
    vt = vterm_new(options.rows, options.cols);
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    // A real xterm keeps a separate screen for full-screen programs and shows the
    // shell's screen again when they end; the rig does the same.
    vterm_screen_enable_altscreen(screen, 1);
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks c{};
        c.settermprop = [](VTermProp prop, VTermValue* value, void* user) -> int {
            auto* self = static_cast<Terminal::Impl*>(user);
            if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = value->boolean;
            if (prop == VTERM_PROP_ALTSCREEN) self->alternate_screen = value->boolean;
            if (prop == VTERM_PROP_TITLE && value->string != nullptr) self->title = value->string;
            return 1;
        };
        return c;
    }();
    vterm_screen_set_callbacks(screen, &callbacks, this);
    vterm_screen_reset(screen, 1);
}

void Terminal::Impl::feed(const char* bytes, size_t n) {
    output.append(bytes, n);
    vterm_input_write(vt, bytes, n);
    flush_replies();
}

// Answers to the program's queries (and the keys typed) go back through the pty.
void Terminal::Impl::flush_replies() {
    char buf[512];
    size_t n;
    std::string replies;
    while ((n = vterm_output_read(vt, buf, sizeof buf)) > 0) replies.append(buf, n);
    if (!replies.empty()) write_all(replies);
}

bool Terminal::Impl::pump(int timeout_ms) {
    if (eof) {
        if (timeout_ms > 0) ::poll(nullptr, 0, timeout_ms);
        return false;
    }
    bool got = false;
    auto settle_until = std::chrono::steady_clock::time_point::max();
    for (int wait = timeout_ms;;) {
        struct pollfd p {
            master, POLLIN, 0
        };
        if (::poll(&p, 1, wait) <= 0) break;
        if (!read_available()) break;
        got = true;
        // A screen update comes in several writes: read on while they follow each
        // other closely.
        auto now = std::chrono::steady_clock::now();
        if (settle_until == std::chrono::steady_clock::time_point::max())
            settle_until = now + std::chrono::milliseconds(kSettleMaxMs);
        if (eof || now >= settle_until) break;
        wait = kSettleGapMs;
    }
    return got;
}

// Reads everything the pty holds now; false when nothing could be read.
bool Terminal::Impl::read_available() {
    bool got = false;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) {
            feed(buf, static_cast<size_t>(n));
            got = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        eof = true;  // EIO: nobody holds the slave side any more
        break;
    }
    return got;
}

// The writers asleep first, then a read that finds nothing: whatever they wrote
// before they slept has been read by then (a read of the pty that finds nothing
// first takes in what the kernel still holds on its way), so the screen shows every
// update whole, however the kernel cut the writes into pieces and however long the
// scheduler kept a writer from going on.
bool Terminal::Impl::whole() {
    if (!options.whole_updates || eof || slave_device == 0) return true;
    if (!writers_asleep(slave_device)) return false;
    return !read_available();
}

void Terminal::Impl::write_all(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // The program is not reading; keep its output flowing while we wait.
            struct pollfd p {
                master, POLLOUT, 0
            };
            ::poll(&p, 1, kPollMs);
            char buf[8192];
            ssize_t m = ::read(master, buf, sizeof buf);
            if (m > 0) {
                output.append(buf, static_cast<size_t>(m));
                vterm_input_write(vt, buf, static_cast<size_t>(m));
            }
        } else {
            return;  // the pty is gone; the bytes have nowhere to go
        }
    }
}

// Notices the child's end without reaping it, so that its pid (the process group's
// id) stays taken until the destructor has killed the whole group.
void Terminal::Impl::check_exit() {
    if (exited || pid <= 0) return;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return;
    if (info.si_pid != pid) return;
    exited = true;
    status = info.si_code == CLD_EXITED ? info.si_status : -1;
}

void Terminal::Impl::reap() {
    if (pid <= 0) return;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int st;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
}

Terminal::Impl::~Impl() {
    reap();
    if (master >= 0) ::close(master);
    if (vt) vterm_free(vt);
}

Terminal::Terminal(RunOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->start();
}

Terminal::Terminal(int rows, int cols) : impl_(std::make_unique<Impl>()) {
    impl_->options.rows = rows;
    impl_->options.cols = cols;
    impl_->options.sandboxed = false;
    impl_->eof = true;  // nothing to read from
    impl_->make_screen();
}

Terminal::~Terminal() = default;

void Terminal::feed(const std::string& bytes) { impl_->feed(bytes.data(), bytes.size()); }

Cell Terminal::cell(int r, int c) const {
    Cell out;
    VTermScreenCell vc;
    VTermPos pos{r, c};
    if (r < 0 || c < 0 || r >= impl_->options.rows || c >= impl_->options.cols ||
        !vterm_screen_get_cell(impl_->screen, pos, &vc)) {
        out.text = " ";
        return out;
    }
    // The right half of a double-width character holds no character of its own
    // (libvterm marks it with (uint32_t)-1) and shows the left half's colours.
    VTermScreenCell left;
    if (c > 0 && vterm_screen_get_cell(impl_->screen, VTermPos{r, c - 1}, &left) &&
        left.width == 2) {
        vc = left;
    } else {
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && vc.chars[i] && vc.chars[i] != UINT32_MAX;
             ++i)
            append_utf8(out.text, vc.chars[i]);
        if (out.text.empty()) out.text = " ";
    }
    out.fg = colour_code(vc.fg, true);
    out.bg = colour_code(vc.bg, false);
    out.reverse = vc.attrs.reverse;
    out.bold = vc.attrs.bold;
    return out;
}

std::string Terminal::row(int r) const {
    std::string s;
    for (int c = 0; c < impl_->options.cols; ++c) s += cell(r, c).text;
    return s;
}

std::string Terminal::cells(int r, int c, int count) const {
    std::string s;
    for (int i = 0; i < count && c + i < impl_->options.cols; ++i) s += cell(r, c + i).text;
    return s;
}

std::string Terminal::screen() const {
    std::string s;
    for (int r = 0; r < impl_->options.rows; ++r) {
        if (r) s += '\n';
        s += row(r);
    }
    return s;
}

int Terminal::rows() const { return impl_->options.rows; }

int Terminal::cols() const { return impl_->options.cols; }

std::optional<std::pair<int, int>> Terminal::find(const std::string& text) const {
    if (text.empty()) return std::nullopt;
    for (int r = 0; r < impl_->options.rows; ++r) {
        // Column = number of cells before the match, so walk cell by cell.
        std::string line;
        std::vector<size_t> starts;
        for (int c = 0; c < impl_->options.cols; ++c) {
            starts.push_back(line.size());
            line += cell(r, c).text;
        }
        size_t at = line.find(text);
        if (at == std::string::npos) continue;
        int col = 0;
        while (col + 1 < impl_->options.cols && starts[static_cast<size_t>(col) + 1] <= at) ++col;
        return std::make_pair(r, col);
    }
    return std::nullopt;
}

bool Terminal::wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    impl_->pump(0);
    for (;;) {
        const bool holds = done();
        if (holds && impl_->whole()) return true;
        auto now = std::chrono::steady_clock::now();
        // At the deadline the screen is judged as it stands.
        if (now >= deadline) return done();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        impl_->pump(
            static_cast<int>(std::min<long long>(left + 1, holds ? kWholePollMs : kPollMs)));
    }
}

bool Terminal::wait_for_text(const std::string& text, std::chrono::milliseconds timeout) {
    return wait_for([&] { return find(text).has_value(); }, timeout);
}

bool Terminal::wait_for_gone(const std::string& text, std::chrono::milliseconds timeout) {
    return wait_for([&] { return !find(text).has_value(); }, timeout);
}

void Terminal::send(const std::string& bytes) { impl_->write_all(bytes); }

// Keys go through libvterm's keyboard, which encodes them as xterm does in the
// modes the program has set (cursor keys in application mode after DECCKM).
void Terminal::press(Key key) {
    struct Stroke {
        Key key;
        VTermKey vterm_key;  // VTERM_KEY_NONE: the character ' '
        VTermModifier modifier;
    };
    static const Stroke strokes[] = {
        {Key::Enter, VTERM_KEY_ENTER, VTERM_MOD_NONE},
        {Key::Tab, VTERM_KEY_TAB, VTERM_MOD_NONE},
        {Key::BackTab, VTERM_KEY_TAB, VTERM_MOD_SHIFT},
        {Key::Space, VTERM_KEY_NONE, VTERM_MOD_NONE},
        {Key::Up, VTERM_KEY_UP, VTERM_MOD_NONE},
        {Key::Down, VTERM_KEY_DOWN, VTERM_MOD_NONE},
        {Key::Left, VTERM_KEY_LEFT, VTERM_MOD_NONE},
        {Key::Right, VTERM_KEY_RIGHT, VTERM_MOD_NONE},
        {Key::F12, static_cast<VTermKey>(VTERM_KEY_FUNCTION(12)), VTERM_MOD_NONE},
        {Key::Escape, VTERM_KEY_ESCAPE, VTERM_MOD_NONE},
    };
    for (const Stroke& s : strokes) {
        if (s.key != key) continue;
        if (s.vterm_key == VTERM_KEY_NONE)
            vterm_keyboard_unichar(impl_->vt, ' ', s.modifier);
        else
            vterm_keyboard_key(impl_->vt, s.vterm_key, s.modifier);
    }
    impl_->flush_replies();
}

std::optional<int> Terminal::wait_exit(std::chrono::milliseconds timeout) {
    bool ended = wait_for(
        [&] {
            impl_->check_exit();
            return impl_->exited;
        },
        timeout);
    if (!ended) return std::nullopt;
    // What the program wrote last is still in the pty: read it for the screen (for a
    // short while only, in case something left behind keeps writing).
    auto until = std::chrono::steady_clock::now() + 200ms;
    while (impl_->pump(0) && std::chrono::steady_clock::now() < until) {
    }
    return impl_->status;
}

bool Terminal::running() {
    impl_->pump(0);
    impl_->check_exit();
    return !impl_->exited;
}

const std::string& Terminal::output() const { return impl_->output; }

void Terminal::send_signal(int signal_number) {
    if (impl_->pid > 0) ::kill(impl_->pid, signal_number);
}

void Terminal::resize(int rows, int cols) {
    impl_->pump(0);
    impl_->options.rows = rows;
    impl_->options.cols = cols;
    vterm_set_size(impl_->vt, rows, cols);
    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (impl_->master >= 0) ::ioctl(impl_->master, TIOCSWINSZ, &ws);
}

bool Terminal::give_back_initial_modes() {
    impl_->pump(0);
    int fd = ::open(impl_->slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::tcsetattr(fd, TCSANOW, &impl_->initial_termios) == 0;
    ::close(fd);
    return ok;
}

void Terminal::hang_up() {
    impl_->pump(0);
    if (impl_->master >= 0) ::close(impl_->master);
    impl_->master = -1;
    impl_->eof = true;
}

std::string Terminal::tty_modes() const { return read_tty_modes(impl_->slave_path); }

const std::string& Terminal::initial_tty_modes() const { return impl_->initial_modes; }

bool Terminal::cursor_visible() const { return impl_->cursor_visible; }

bool Terminal::alternate_screen() const { return impl_->alternate_screen; }

const std::string& Terminal::title() const { return impl_->title; }

const std::string& Terminal::state_dir() const { return impl_->records.state_dir; }

std::string Terminal::install_log() const { return impl_->records.install_log(); }

bool Terminal::install_log_exists() const { return impl_->records.install_log_exists(); }

std::string Terminal::printk() const { return impl_->records.printk(); }

std::string Terminal::shutdown_calls() const { return impl_->records.shutdown_calls(); }

std::string Terminal::dump() const {
    std::ostringstream out;
    out << "---- screen (" << impl_->options.rows << "x" << impl_->options.cols << ") ----\n";
    for (int r = 0; r < impl_->options.rows; ++r) {
        char num[16];
        std::snprintf(num, sizeof num, "%2d|", r);
        out << num << row(r) << "|\n";
    }
    if (auto b = focused_button(*this)) out << "focused button: \"" << *b << "\"\n";
    if (impl_->exited) out << "exit status: " << impl_->status << "\n";
    out << "---- install log ----\n";
    if (install_log_exists())
        out << install_log();
    else
        out << "(none)\n";
    out << "---- shutdown calls ----\n" << shutdown_calls();
    out << "---- printk ----\n" << printk() << "\n";
    return out.str();
}

}  // namespace rig
