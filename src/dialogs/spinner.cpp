// The spinner the command runner turns in its companion thread while the
// package-manager script installs packages: a wait notice redrawn every 200 ms.
#include "dialogs/spinner.hpp"

#include <unistd.h>

#include "common/i18n.hpp"
#include "dialogs/dialogs.hpp"
#include "runtime/command_runner.hpp"

namespace {

constexpr useconds_t SPINNER_PERIOD_US = 200000;
constexpr int SPINNER_WIDTH = 50;
constexpr int SPINNER_HEIGHT = 5;
constexpr char SPINNER_FRAMES[] = {'/', '-', '\\', '|'};

}  // namespace

void spinner_companion(companion_state* state) {
    for (std::size_t i = 0;; i = (i + 1) % sizeof SPINNER_FRAMES) {
        const char frame[] = {SPINNER_FRAMES[i], '\0'};
        show_wait_notice(SPINNER_WIDTH, SPINNER_HEIGHT, nullptr, _("%s %s"), state->text.c_str(),
                         frame);
        usleep(SPINNER_PERIOD_US);
        if (state->running.load() == 0) {
            // The last close refreshes: the next dialog finds the notice gone.
            close_wait_notice();
            return;
        }
        // Between two frames the notice is taken down without a refresh: the next
        // frame draws the same window again, so the terminal only receives the
        // character that changed instead of the whole area under the notice, twice.
        close_wait_notice_no_refresh();
    }
}
