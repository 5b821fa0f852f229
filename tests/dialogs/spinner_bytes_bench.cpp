// Bytes the spinner sends to the terminal per frame, measured on the real installer
// in the rig while a slow package installation runs. Reports the numbers; fails only
// when a frame costs far more than its goal (a notice redrawn with the screen under
// it costs well over a kilobyte).
#include <cstdio>
#include <string>

#include "support/fixture_package.hpp"
#include "support/screen_texts.hpp"
#include "support/terminal.hpp"

namespace {

using namespace rig::texts;

constexpr std::size_t GOAL_BYTES = 32;
constexpr std::size_t FAIL_BYTES = 4 * GOAL_BYTES;
constexpr int FRAMES = 16;
const char FRAME_CYCLE[] = {'/', '-', '\\', '|'};
const std::string NOTICE = "Please wait while downloading is in progress ";

}  // namespace

int main() {
    rig::FixturePackage package;
    package.on("installer/pm.sh", "--check", {{0, "m gcc\n"}});
    package.on("installer/pm.sh", "--install", {{0, "", true}});
    rig::Terminal t(package.run_options());

    auto shows_frame = [&](char frame) {
        return [&t, frame] { return t.find(NOTICE + frame).has_value(); };
    };
    if (!t.wait_for_text(WELCOME)) {
        std::fprintf(stderr, "welcome page not shown\n%s\n", t.dump().c_str());
        return 1;
    }
    t.press(rig::Key::Enter);
    if (!t.wait_for_text(QUESTION_END)) {
        std::fprintf(stderr, "package question not shown\n%s\n", t.dump().c_str());
        return 1;
    }
    t.press(rig::Key::Enter);

    // Start counting at a frame boundary, then count whole frames in their order.
    if (!t.wait_for(shows_frame('/'))) {
        std::fprintf(stderr, "spinner not seen\n%s\n", t.dump().c_str());
        return 1;
    }
    std::size_t start = t.output().size();
    for (int i = 1; i <= FRAMES; ++i) {
        if (!t.wait_for(shows_frame(FRAME_CYCLE[i % 4]), std::chrono::seconds(5))) {
            std::fprintf(stderr, "frame %d not seen\n%s\n", i, t.dump().c_str());
            return 1;
        }
    }
    std::size_t total = t.output().size() - start;
    package.release();

    std::size_t per_frame = total / FRAMES;
    std::printf(
        "spinner: %zu bytes over %d frames, %zu bytes per frame (goal %zu, fails above %zu)\n",
        total, FRAMES, per_frame, GOAL_BYTES, FAIL_BYTES);
    if (per_frame > GOAL_BYTES) std::printf("spinner: over the goal\n");
    if (!t.wait_for_text(CONGRATULATIONS, std::chrono::seconds(10))) {
        std::fprintf(stderr, "the run did not reach its end\n%s\n", t.dump().c_str());
        return 1;
    }
    return per_frame > FAIL_BYTES ? 1 : 0;
}
