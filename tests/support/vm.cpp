// The VM rig: qemu started through tools/vms on the terminal rig, its QMP monitor for
// the VGA text buffer and the keyboard, and ssh and scp through the forwarded port.
#include "support/vm.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace rig {

namespace {

using namespace std::chrono_literals;

// The two sizes are used together: the monitor is asked for 25 * 80 = 2000 cells, the drawing
// walks the same grid, and the terminal that takes the drawing has these dimensions. Changing one
// place alone would shift the rows.
constexpr int kVgaRows = 25;
constexpr int kVgaCols = 80;

// A loopback port that nothing listens on now (qemu takes it a moment later).
int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // The port stays 0 from the initialiser, which asks the kernel to pick a free one; getsockname
    // then tells which. If a call fails, the result is -1.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Without a newline find gives npos, and substr then returns the whole string.
std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

// The variables that choose where tools/vms caches and what mirror it uses.
std::vector<std::pair<std::string, std::string>> vms_environment() {
    std::vector<std::pair<std::string, std::string>> env;
    for (const char* name : {"QVX_VMS_CACHE", "QVX_DEBIAN_MIRROR"}) {
        // An unset variable is left out rather than passed as empty; one that is set but empty is
        // passed on as it is.
        if (const char* v = std::getenv(name)) env.emplace_back(name, v);
    }
    return env;
}

// The characters of the VGA font (code page 437) from 0x80 on, as UTF-8.
const char* const kCp437High[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å", "É", "æ", "Æ",
    "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á", "í", "ó", "ú", "ñ", "Ñ",
    "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»", "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕",
    "╣", "║", "╗", "╝", "╜", "╛", "┐", "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦",
    "╠", "═", "╬", "╧", "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐",
    "▀", "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩", "≡", "±",
    "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " "};

// The VGA colour numbers (blue is 1, red 4) in the ANSI order the rig's colours use
// (red is 1, blue 4); the intensity bit makes the bright half of the palette.
int ansi_colour(int vga) {
    // Indexed by the VGA number's low three bits. Bright red is 12: 12 & 7 is 4, order[4] is 1,
    // and the intensity bit adds 8, which gives 9.
    static const int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return order[vga & 7] + ((vga & 8) ? 8 : 0);
}

// Escape sequences that draw the text buffer's cells (a character and an attribute
// byte each) on a fresh screen.
std::string vga_to_screen(const std::vector<unsigned>& cells) {
    std::string out = "\x1b[H\x1b[2J";
    for (int r = 0; r < kVgaRows; ++r) {
        // Each row is addressed by itself (escape rows count from 1), so the drawing doesn't
        // depend on how the terminal wraps after column 80.
        out += "\x1b[" + std::to_string(r + 1) + ";1H";
        for (int c = 0; c < kVgaCols; ++c) {
            std::size_t i = static_cast<std::size_t>(r * kVgaCols + c);
            // Cells missing from a short or empty reading become 0x0720, a blank in light grey on
            // black, so the grid is drawn whole in any case.
            unsigned cell = i < cells.size() ? cells[i] : 0x0720;
            unsigned ch = cell & 0xff;
            int attr = static_cast<int>((cell >> 8) & 0xff);
            // The attribute's low four bits are the foreground and the next three the background;
            // the top bit is dropped. Cell 0x1f41 is 'A' with attribute 0x1f: foreground 15 stays
            // 15, background 1 becomes 4.
            out += "\x1b[0;38;5;" + std::to_string(ansi_colour(attr & 0x0f)) + ";48;5;" +
                   std::to_string(ansi_colour((attr >> 4) & 0x07)) + "m";
            if (ch >= 0x80)
                out += kCp437High[ch - 0x80];
            else if (ch < 0x20 || ch == 0x7f)
                out += ' ';
            else
                out += static_cast<char>(ch);
        }
    }
    return out + "\x1b[0m";
}

// A JSON string's contents, with the escapes QMP uses undone.
std::string json_unescape(const std::string& s, std::size_t from, std::size_t* end) {
    // `from` is the first character after the opening quote. The scan ends at the first unescaped
    // quote, or at the end of the text when there is none, and `end`, if given, receives that
    // position.
    std::string out;
    std::size_t i = from;
    for (; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        char e = s[++i];
        switch (e) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u':
                // Steps onto the last of the four hex digits, and the loop's own increment then
                // leaves the escape. The character isn't decoded; a question mark holds its place.
                i += 4;
                out += '?';
                break;
            default:
                // Covers the escapes that stand for themselves: a quote, a backslash and a slash.
                out += e;
        }
    }
    if (end) *end = i;
    return out;
}

// Only quotes and backslashes are escaped. Other characters, control characters included, go
// through unchanged, so the text has to be a plain one-line command.
std::string json_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// qemu's key names for the characters of a shell command line (US keyboard).
std::string key_for(char c) {
    // Capitals become the lower-case key with shift held, so 'Q' gives "shift-q". A character
    // without an entry gives "", which type() takes as a sign to skip it.
    if (c >= 'a' && c <= 'z') return std::string(1, c);
    if (c >= 'A' && c <= 'Z') return std::string("shift-") + static_cast<char>(c - 'A' + 'a');
    if (c >= '0' && c <= '9') return std::string(1, c);
    switch (c) {
        case ' ':
            return "spc";
        case '\n':
            return "ret";
        case '/':
            return "slash";
        case '-':
            return "minus";
        case '_':
            return "shift-minus";
        case '.':
            return "dot";
        case ',':
            return "comma";
        case '=':
            return "equal";
        case ';':
            return "semicolon";
        case ':':
            return "shift-semicolon";
        case '\'':
            return "apostrophe";
        case '"':
            return "shift-apostrophe";
        case '&':
            return "shift-7";
        case '|':
            return "shift-backslash";
        case '>':
            return "shift-dot";
        case '<':
            return "shift-comma";
        case '$':
            return "shift-4";
        case '~':
            return "shift-grave_accent";
        default:
            return "";
    }
}

}  // namespace

std::string vms_tool() { return QVX_VMS_TOOL; }

// The constructor fills this in steps. When the image can't be had, `serial` and `dir` stay null
// and `port` stays -1, so the calls that need a guest are for a VM whose error() is empty; `vga`
// is there in both cases.
struct Vm::Impl {
    VmOptions options;
    std::string error;
    std::string image_dir;
    int port = -1;
    std::unique_ptr<TempDir> dir;
    std::unique_ptr<Terminal> serial;
    std::unique_ptr<Terminal> vga;
    // The monitor connection, -1 until the first monitor command opens it; it is then kept for the
    // VM's lifetime.
    int qmp = -1;
    // Bytes received after the last line handed out. They belong to the next qmp_line call, since
    // one read can bring several lines or part of one.
    std::string qmp_buffer;

    ~Impl() {
        if (qmp >= 0) ::close(qmp);
        serial.reset();  // kills qemu's process group, before its overlay goes
    }

    std::vector<std::string> ssh_options() const {
        // Guests come and go on the same loopback address, so host keys are neither checked nor
        // remembered. BatchMode makes a refused login fail instead of waiting at a password
        // prompt, IdentitiesOnly keeps an agent's keys from being offered, and the log level keeps
        // ssh's warnings out of the error output.
        return {"-i", image_dir + "/key",
                "-o", "StrictHostKeyChecking=no",
                "-o", "UserKnownHostsFile=/dev/null",
                "-o", "BatchMode=yes",
                "-o", "IdentitiesOnly=yes",
                "-o", "ConnectTimeout=10",
                "-o", "LogLevel=ERROR"};
    }

    // Runs a command while the serial console goes on being read, so that the guest
    // never waits for its console (a full pty would hold qemu's serial port up).
    CommandResult while_reading_serial(const std::vector<std::string>& argv,
                                       const CommandOptions& o) {
        // The worker thread writes `r`, and it is read only after join. The terminal is touched by
        // the calling thread alone; `done` just ends its reading loop, which goes round in steps
        // of 50 ms.
        CommandResult r;
        std::atomic<bool> done{false};
        std::thread t([&] {
            r = run_command(argv, o);
            done = true;
        });
        while (!done) serial->wait_for([] { return false; }, 50ms);
        t.join();
        return r;
    }

    // One QMP line (a reply or an event); "" when qemu is gone or the time is up.
    std::string qmp_line(std::chrono::milliseconds timeout) {
        // The deadline is fixed once, so bytes that trickle in without completing a line can't
        // extend the wait.
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            std::size_t nl = qmp_buffer.find('\n');
            if (nl != std::string::npos) {
                std::string line = qmp_buffer.substr(0, nl);
                qmp_buffer.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "";
            pollfd p{qmp, POLLIN, 0};
            // A timeout or an interrupted poll goes back to the top, where the time left decides
            // whether to go on.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[65536];
            ssize_t n = ::read(qmp, buf, sizeof buf);
            if (n <= 0) return "";
            qmp_buffer.append(buf, static_cast<std::size_t>(n));
        }
    }

    bool qmp_connect() {
        // Later calls reuse the open connection, as the greeting and the capabilities exchange
        // happen once per connection.
        if (qmp >= 0) return true;
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::string path = *dir / "qmp.sock";
        // The address field is small (108 bytes on Linux), so the temporary folder's path has to
        // be short enough for the socket's name to fit.
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return false;
        }
        // Set before the handshake because qmp_line and qmp_execute both work on this descriptor.
        // The greeting has to be read first, and qemu accepts other commands only after
        // qmp_capabilities.
        qmp = fd;
        qmp_line(5s);  // the greeting
        return !qmp_execute("{\"execute\":\"qmp_capabilities\"}").empty();
    }

    // Sends one command and returns its reply (events before it are skipped).
    std::string qmp_execute(const std::string& json) {
        // Commands carry no id: one is sent at a time, and the next line with "return" or "error"
        // is taken as its reply. An error reply is returned like any other. The 10 seconds apply
        // to each line, so a run of events can make the whole wait longer.
        std::string line = json + "\n";
        if (::write(qmp, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
        for (;;) {
            std::string reply = qmp_line(10s);
            if (reply.empty()) return "";
            if (reply.find("\"return\"") != std::string::npos ||
                reply.find("\"error\"") != std::string::npos)
                return reply;
        }
    }

    // A command of the human monitor, and what it printed.
    std::string human(const std::string& command) {
        // qemu creates its socket some time after it is started, so the first command retries: 101
        // pauses of 50 ms, about 5 seconds, before it gives up with "".
        for (int tries = 0; !qmp_connect(); ++tries) {
            if (tries > 100) return "";
            std::this_thread::sleep_for(50ms);
        }
        std::string reply = qmp_execute(
            "{\"execute\":\"human-monitor-command\",\"arguments\":{\"command-line\":\"" +
            json_escape(command) + "\"}}");
        // The marker is 11 characters long, so at + 11 is the first character of the printed text.
        // An error reply has no such marker and gives "", the same as a command that printed
        // nothing.
        std::size_t at = reply.find("\"return\": \"");
        if (at == std::string::npos) return "";
        return json_unescape(reply, at + 11, nullptr);
    }

    // The value an "i /b PORT" printed ("portb[0x03d5] = 0x01").
    unsigned port_value(const std::string& reply) {
        // The search runs from the end because the port number in the brackets also starts with
        // 0x: for the sample reply it finds 0x01, not 0x03d5. A reply without a number counts as
        // 0.
        std::size_t at = reply.rfind("0x");
        return at == std::string::npos
                   ? 0
                   : static_cast<unsigned>(std::strtoul(reply.c_str() + at, nullptr, 16));
    }

    // Where the display starts in the text buffer: the Linux console scrolls by moving
    // the CRT controller's start address, so the screen is not always at the buffer's
    // first cell. Read with the guest stopped, its index register put back as it was.
    unsigned long display_start() {
        // Port 0x3d4 selects a register and 0x3d5 reads it; 0x0c and 0x0d hold the high and low
        // byte of the start. The guest may have been stopped between selecting a register and
        // using it, hence the restored index. The start counts cells of two bytes: one row
        // scrolled is 80, or 0x50, which gives 0xb8000 + 160 = 0xb80a0.
        unsigned index = port_value(human("i /b 0x3d4"));
        human("o /b 0x3d4 0x0c");
        unsigned high = port_value(human("i /b 0x3d5"));
        human("o /b 0x3d4 0x0d");
        unsigned low = port_value(human("i /b 0x3d5"));
        human("o /b 0x3d4 " + std::to_string(index));
        return 0xb8000UL + 2UL * ((high << 8) | low);
    }

    void read_vga() {
        // The guest stands still from here to "cont", so the start address and the cells belong to
        // the same moment; otherwise a scroll in between would give a shifted picture. Parsing can
        // wait until it runs again, as it works on the copied text.
        human("stop");
        char address[32];
        std::snprintf(address, sizeof address, "0x%lx", display_start());
        // "00000000000b8000: 0x0720 0x0720 ..." eight cells a line.
        std::string text = human("xp /" + std::to_string(kVgaRows * kVgaCols) + "hx " + address);
        human("cont");
        std::vector<unsigned> cells;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            std::size_t colon = line.find(':');
            // The address before the colon is not a cell, and a line without a colon holds none.
            if (colon == std::string::npos) continue;
            std::istringstream words(line.substr(colon + 1));
            std::string w;
            while (words >> w)
                cells.push_back(static_cast<unsigned>(std::strtoul(w.c_str(), nullptr, 16)));
        }
        // A new terminal each time, so nothing of the previous reading shows through. This
        // destroys the old one: a reference from an earlier vga() call ends here.
        vga = std::make_unique<Terminal>(kVgaRows, kVgaCols);
        vga->feed(vga_to_screen(cells));
    }
};

Vm::Vm(VmOptions options) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.options = std::move(options);
    m.vga = std::make_unique<Terminal>(kVgaRows, kVgaCols);
    CommandOptions env;
    env.env = vms_environment();
    CommandResult built = run_command({vms_tool(), "ensure", m.options.image}, env);
    if (built.status != 0) {
        m.error = "tools/vms ensure " + m.options.image + " failed: " + built.out;
        return;
    }
    m.image_dir = first_line(built.out);
    std::string accel;
    if (const char* a = std::getenv("QVX_VM_ACCEL"); a && *a) {
        accel = a;
    } else {
        CommandResult r = run_command({vms_tool(), "accel"}, env);
        accel = first_line(r.out);
    }
    if (accel != "kvm" && accel != "tcg") accel = "tcg";
    m.dir = std::make_unique<TempDir>("qvx-vm");
    m.port = free_port();
    RunOptions o;
    o.sandboxed = false;  // qemu, not the installer: the guest is the throw-away machine
    o.die_with_parent = true;
    o.whole_updates = false;  // the emulated machine never sleeps for long
    o.env = vms_environment();
    o.argv = {vms_tool(),
              "boot",
              m.options.image,
              "--overlay",
              *m.dir / "overlay.qcow2",
              "--ssh-port",
              std::to_string(m.port),
              "--qmp",
              *m.dir / "qmp.sock",
              "--accel",
              accel};
    if (!m.options.reboot_exits) o.argv.push_back("--reboot");
    m.serial = std::make_unique<Terminal>(o);
}

// Defined here because the unique_ptr can delete Impl only where its full definition is known.
Vm::~Vm() = default;

const std::string& Vm::error() const { return impl_->error; }

const std::string& Vm::name() const { return impl_->options.image; }

Terminal& Vm::serial() { return *impl_->serial; }

bool Vm::wait_for_ssh(std::chrono::seconds timeout) {
    // The deadline is checked between attempts, so a last attempt begun just before it can run up
    // to its own 20 seconds longer.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // When qemu has ended no login can succeed, so the wait stops early.
        if (!running()) return false;
        if (ssh("true", 20s).status == 0) return true;
        // The condition never holds, so this is a one-second pause that keeps reading the serial
        // console.
        impl_->serial->wait_for([] { return false; }, 1s);
    }
    return false;
}

CommandResult Vm::ssh(const std::string& command, std::chrono::seconds timeout,
                      const std::string& user) {
    std::vector<std::string> argv = {"/usr/bin/ssh", "-p", std::to_string(impl_->port)};
    for (const std::string& o : impl_->ssh_options()) argv.push_back(o);
    argv.push_back(user + "@127.0.0.1");
    // The command is one argument, which the guest's login shell interprets, so pipes and quotes
    // in it work there. ssh passes on the command's exit status and uses 255 for its own failures.
    argv.push_back(command);
    CommandOptions o;
    o.separate_err = true;
    o.timeout = timeout;
    return impl_->while_reading_serial(argv, o);
}

bool Vm::copy_in(const std::string& local, const std::string& remote) {
    // scp takes the port with a capital -P, unlike ssh; its small -p keeps file times.
    std::vector<std::string> argv = {"/usr/bin/scp", "-q", "-P", std::to_string(impl_->port)};
    for (const std::string& o : impl_->ssh_options()) argv.push_back(o);
    argv.push_back(local);
    argv.push_back("root@127.0.0.1:" + remote);
    CommandOptions o;
    o.timeout = 120s;
    return impl_->while_reading_serial(argv, o).status == 0;
}

const Terminal& Vm::vga() {
    // A zero timeout takes in serial output that is already waiting, without a pause. The
    // reference returned below holds until the next vga(), wait_vga() or dump() that reads the
    // screen again.
    impl_->serial->wait_for([] { return false; }, 0ms);
    impl_->read_vga();
    return *impl_->vga;
}

bool Vm::wait_vga(const std::function<bool(const Terminal&)>& done,
                  std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The screen is read before the time is checked, so the condition is tried at least once,
        // even with a zero timeout.
        if (done(vga())) return true;
        if (std::chrono::steady_clock::now() >= deadline || !running()) return false;
        impl_->serial->wait_for([] { return false; }, 250ms);
    }
}

// The monitor's answer is dropped, so a key name qemu doesn't know goes unnoticed here.
void Vm::sendkey(const std::string& keys) { impl_->human("sendkey " + keys); }

void Vm::type(const std::string& text) {
    for (char c : text) {
        std::string key = key_for(c);
        // Each character is a monitor command of its own, sent after the previous reply.
        // Characters without a key are left out silently, and a newline presses Enter.
        if (!key.empty()) sendkey(key);
    }
}

std::optional<int> Vm::wait_exit(std::chrono::milliseconds timeout) {
    return impl_->serial->wait_exit(timeout);
}

// Also false when the VM never started, as there is no serial terminal then.
bool Vm::running() { return impl_->serial && impl_->serial->running(); }

int Vm::ssh_port() const { return impl_->port; }

std::string Vm::key() const { return impl_->image_dir + "/key"; }

const std::string& Vm::image_dir() const { return impl_->image_dir; }

std::string Vm::overlay() const { return impl_->dir ? *impl_->dir / "overlay.qcow2" : ""; }

std::string Vm::dump() {
    std::ostringstream out;
    out << "==== " << impl_->options.image << ": serial console ====\n";
    if (impl_->serial) {
        for (int r = 0; r < impl_->serial->rows(); ++r) out << impl_->serial->row(r) << "|\n";
    }
    out << "==== VGA console ====\n";
    // A fresh reading needs a live qemu; after its end the last screen read is printed instead.
    // The bar after each row shows where it ends, trailing blanks included.
    if (impl_->serial && running()) impl_->read_vga();
    for (int r = 0; r < impl_->vga->rows(); ++r) out << impl_->vga->row(r) << "|\n";
    return out.str();
}

}  // namespace rig
