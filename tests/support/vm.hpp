// Real Debian virtual machines for the VM tests: an image of tools/vms booted with
// qemu on a copy-on-write overlay of its own, its serial console on the terminal rig
// (the pty is qemu's standard input and output, read through libvterm), its VGA text
// console read from the text buffer through qemu's QMP monitor (keys go in the same
// way), and ssh to it over qemu's user-mode network on a loopback port.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "support/process.hpp"
#include "support/terminal.hpp"

namespace rig {

// Why a VM test does not run otherwise: booting and building images needs root.
inline constexpr const char* kVmsNeedRoot = "the VM images are built and booted by root only";

struct VmOptions {
    std::string image;         // a recipe of tools/vms
    bool reboot_exits = true;  // a restart of the guest ends qemu (-no-reboot)
};

// One booted VM. Its destructor stops it (qemu's whole process group is killed, also
// when the test failed) and removes its overlay; qemu also dies with the test process.
class Vm {
public:
    explicit Vm(VmOptions options);
    ~Vm();
    Vm(const Vm&) = delete;
    Vm& operator=(const Vm&) = delete;

    // Why the VM could not be started; empty when it runs.
    const std::string& error() const;
    const std::string& name() const;

    // The serial console (ttyS0), 80x24 on the rig's side; the guest learns no size.
    Terminal& serial();

    // Waits until ssh logs in as root; false when the time is up.
    bool wait_for_ssh(std::chrono::seconds timeout = std::chrono::seconds(240));
    // Runs `command` in the guest through ssh as `user` (root or "tester").
    CommandResult ssh(const std::string& command,
                      std::chrono::seconds timeout = std::chrono::seconds(120),
                      const std::string& user = "root");
    // Copies the machine's file `local` to `remote` in the guest (as root).
    bool copy_in(const std::string& local, const std::string& remote);

    // The VGA text console as it is now, on a screen of its own (80x25).
    const Terminal& vga();
    // Reads the VGA console until `done` holds for it; false on timeout.
    bool wait_vga(const std::function<bool(const Terminal&)>& done,
                  std::chrono::milliseconds timeout);
    // Keys for the VGA console, in qemu's names ("ret", "tab", "shift-tab").
    void sendkey(const std::string& keys);
    // Types `text` on the VGA console, key by key (letters, digits, blanks and the
    // punctuation of a shell command line).
    void type(const std::string& text);

    // Waits for qemu to end (the guest restarted or stopped): its exit status, or
    // nullopt on timeout.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    bool running();

    // What a test needs to reach the guest itself (Ansible): port, key, image folder.
    int ssh_port() const;
    std::string key() const;
    const std::string& image_dir() const;
    // The copy-on-write overlay this boot writes to (removed with the VM).
    std::string overlay() const;

    // Both consoles, for a failing test's message.
    std::string dump();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

std::string vms_tool();  // tools/vms

}  // namespace rig
