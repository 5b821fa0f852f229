// First-frame time of the self-contained installer against the same installer linked
// dynamically: both run alternately on the rig in the sandbox, and each run measures
// from the moment the sandbox hands over to the installer (a time stamp written just
// before its exec) to the moment the welcome page is on the rig's screen. Prints the
// medians and their ratio; not a timed test, it fails only when a run does not
// reach the welcome page.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture_package.hpp"
#include "support/screen_texts.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal.hpp"

namespace {

using namespace rig::texts;

namespace fs = std::filesystem;

constexpr int RUNS = 15;  // of each build

long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Milliseconds from the installer's exec to its welcome page; negative on failure.
double first_frame_ms(const rig::FixturePackage& package, const std::string& mark) {
    rig::RunOptions options;
    options.argv = {"/bin/sh", "-c", "date +%s%N >\"$0\"; exec \"$1\"", mark, package.installer()};
    rig::Terminal t(options);
    if (!t.wait_for_text(WELCOME, std::chrono::seconds(20))) {
        std::fprintf(stderr, "welcome page not shown\n%s\n", t.dump().c_str());
        return -1;
    }
    long long seen = now_ns();
    long long started = std::stoll("0" + rig::read_file(mark));
    return static_cast<double>(seen - started) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main() {
    rig::FixturePackage static_package;
    rig::FixturePackage dynamic_package;
    fs::copy_file(QVX_DYNAMIC_INSTALLER, dynamic_package.installer(),
                  fs::copy_options::overwrite_existing);
    rig::TempDir work("qvx-bench");
    const std::string mark = work.path() + "/exec-time";

    std::vector<double> static_ms, dynamic_ms;
    for (int i = 0; i < RUNS; ++i) {
        // Alternating, the dynamic build first every other round.
        for (int k = 0; k < 2; ++k) {
            bool dynamic = (i + k) % 2 == 0;
            double ms = first_frame_ms(dynamic ? dynamic_package : static_package, mark);
            if (ms < 0) return 1;
            (dynamic ? dynamic_ms : static_ms).push_back(ms);
        }
    }
    double s = median(static_ms), d = median(dynamic_ms);
    std::printf(
        "first frame: static %.1f ms, dynamic %.1f ms (medians of %d runs each, "
        "alternating); static/dynamic = %.2f\n",
        s, d, RUNS, s / d);
    std::printf("sizes here: static %ju bytes, dynamic %ju bytes (this build's type)\n",
                static_cast<uintmax_t>(fs::file_size(static_package.installer())),
                static_cast<uintmax_t>(fs::file_size(dynamic_package.installer())));
    return 0;
}
