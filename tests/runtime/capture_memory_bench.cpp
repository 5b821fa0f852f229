// Peak resident memory of a captured command output against the output's size, for
// 256 MiB of output: the command runner beside a baseline that captures the same
// output the plain way (a std::string appended block by block), each measured in a
// child process of its own. Fails when the runner's peak passes 1.05 times the size.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "runtime/command_runner.hpp"
#include "runtime/install_log.hpp"
#include "runtime/run_settings.hpp"
#include "support/sanitizer.hpp"

namespace {

constexpr std::size_t OUTPUT = 256u << 20;
constexpr double GOAL = 1.05;
// Exit status that ctest reports as a skip (after a "SKIPPED: reason" line, which the
// test command lists).
constexpr int SKIPPED = 77;

// A field of /proc/self/status in kB.
long status_kb(const char* field) {
    std::FILE* file = std::fopen("/proc/self/status", "re");
    if (file == nullptr) return -1;
    char line[256];
    long value = -1;
    const std::size_t length = std::string(field).size();
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::string(line).compare(0, length, field) == 0) value = std::atol(line + length + 1);
    }
    std::fclose(file);
    return value;
}

const std::string COMMAND = "head -c " + std::to_string(OUTPUT) + " /dev/zero | tr '\\0' x";

// The old way: popen, and a std::string that grows by doubling as the blocks come.
std::size_t baseline_capture() {
    std::FILE* stream = popen(COMMAND.c_str(), "r");
    if (stream == nullptr) return 0;
    std::string text;
    char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block - 1, stream)) > 0;)
        text.append(block, n);
    pclose(stream);
    return text.size();
}

std::size_t runner_capture() {
    std::optional<std::string> capture;
    run_command_output(COMMAND, &capture);
    return capture ? capture->size() : 0;
}

// Runs `capture` in a child and gives its peak resident growth over the size, or a
// negative value when the measurement failed.
double peak_ratio(std::size_t (*capture)()) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Resets the peak to what the child holds now.
        if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "we")) {
            std::fputs("5", refs);
            std::fclose(refs);
        }
        long before = status_kb("VmRSS:");
        std::size_t size = capture();
        long peak = status_kb("VmHWM:");
        double ratio = size == OUTPUT && before > 0 && peak > 0
                           ? static_cast<double>(peak - before) * 1024.0 / static_cast<double>(size)
                           : -1.0;
        [[maybe_unused]] ssize_t written = write(fds[1], &ratio, sizeof ratio);
        _exit(0);
    }
    close(fds[1]);
    double ratio = -1;
    if (read(fds[0], &ratio, sizeof ratio) != sizeof ratio) ratio = -1;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return ratio;
}

}  // namespace

int main() {
    log_path.reset();  // the output is measured, not logged
    double baseline = peak_ratio(baseline_capture);
    double runner = peak_ratio(runner_capture);
    if (baseline <= 0 || runner <= 0) {
        std::fprintf(stderr, "capture memory: the measurement failed\n");
        return 1;
    }
    std::printf(
        "capture memory: %zu MiB of output, peak resident %.3fx its size through the runner, "
        "%.3fx through a std::string baseline (runner/baseline %.2f; goal %.2fx)\n",
        OUTPUT >> 20, runner, baseline, runner / baseline, GOAL);
    if (QVX_UNDER_SANITIZER) {
        std::printf("SKIPPED: not judged under a sanitizer, whose shadow memory counts\n");
        return SKIPPED;
    }
    return runner <= GOAL ? 0 : 1;
}
