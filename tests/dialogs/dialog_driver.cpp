// Test-only program: brings the screen up as the installer's start-up does, shows
// one dialog chosen on the command line and records its answer in the sandbox's
// state folder (file "answer"), so end-to-end tests can drive every dialog kind
// with real keys on a real terminal.
//
//   dialog_driver next-cancel TITLE TEXT       ask_next_cancel
//   dialog_driver retry-cancel TITLE TEXT      ask_retry_cancel
//   dialog_driver cancel-exit TITLE TEXT       ask_next_cancel; a cancel exits with 0
//   dialog_driver confirm                      confirm_cancel
//   dialog_driver message TEXT LABEL [TITLE]   show_message
//   dialog_driver list TITLE TEXT INDEX [LABEL VALUE]...
//   dialog_driver completion TITLE TEXT OFFER  show_completion
//   dialog_driver wait WIDTH HEIGHT TITLE TEXT the notice, closed after one key
//   dialog_driver fatal MESSAGE                fail_and_exit(1, "%s", MESSAGE)
//   dialog_driver wait-fatal WIDTH HEIGHT TEXT MESSAGE  a fatal error over the notice
//
// An empty TITLE for the wait notice means none. QVX_TEST_LOCALEDIR, when set, is
// where the text domain's catalogues are looked up.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "build_info.hpp"
#include "common/format.hpp"
#include "common/i18n.hpp"
#include "dialogs/dialogs.hpp"
#include "runtime/console_level.hpp"
#include "runtime/exit_path.hpp"
#include "runtime/install_log.hpp"
#include "runtime/run_settings.hpp"

namespace {

std::string answer_path() { return std::string(std::getenv("QVX_SANDBOX_STATE")) + "/answer"; }

void record(const std::string& answer) {
    if (FILE* file = std::fopen(answer_path().c_str(), "w")) {
        std::fputs(answer.c_str(), file);
        std::fputc('\n', file);
        std::fclose(file);
    }
}

// Like the installer's start-up: console level lowered, then the screen and backdrop.
void start_screen() {
    console_level_lower();
    screen_start();
    std::string root_text = format_bounded(_("%s Installer - %s"), PRODUCT_NAME, VENDOR_NOTICE);
    screen_backdrop(root_text.c_str(),
                    _("  <Tab> to switch between elements  |  <Space> to select"));
}

// Holds the wait notice until a key arrives on the terminal.
void wait_for_key() {
    char key = 0;
    while (::read(0, &key, 1) < 0) {
    }
}

int usage() {
    std::fputs("dialog_driver: unknown dialog or missing arguments\n", stderr);
    return 2;
}

int run(const std::vector<std::string>& a) {
    const std::string& kind = a[0];
    const std::size_t n = a.size();
    if ((kind == "next-cancel" || kind == "retry-cancel" || kind == "cancel-exit") && n == 3) {
        start_screen();
        int answer = kind == "retry-cancel" ? ask_retry_cancel(a[1].c_str(), a[2].c_str())
                                            : ask_next_cancel(a[1].c_str(), a[2].c_str());
        record(std::to_string(answer));
        if (answer == 0 && kind == "cancel-exit") exit_installer(0);
        run_teardown();
        return 0;
    }
    if (kind == "confirm" && n == 1) {
        start_screen();
        int answer = confirm_cancel();
        run_teardown();
        record(std::to_string(answer));
        return 0;
    }
    if (kind == "message" && (n == 3 || n == 4)) {
        start_screen();
        show_message(a[1].c_str(), a[2].c_str(), n == 4 ? a[3].c_str() : nullptr);
        run_teardown();
        record("shown");
        return 0;
    }
    if (kind == "list" && n >= 4 && n % 2 == 0) {
        std::vector<choice_item> items;
        for (std::size_t i = 4; i + 1 < n; i += 2)
            items.push_back({a[i].c_str(), std::atoi(a[i + 1].c_str())});
        items.push_back({nullptr, 0});
        start_screen();
        int answer =
            choose_from_list(a[1].c_str(), a[2].c_str(), items.data(), std::atoi(a[3].c_str()));
        run_teardown();
        record(std::to_string(answer));
        return 0;
    }
    if (kind == "completion" && n == 4) {
        start_screen();
        int answer = show_completion(a[1].c_str(), a[2].c_str(), std::atoi(a[3].c_str()));
        run_teardown();
        record(std::to_string(answer));
        return 0;
    }
    if (kind == "wait" && n == 5) {
        start_screen();
        show_wait_notice(std::atoi(a[1].c_str()), std::atoi(a[2].c_str()),
                         a[3].empty() ? nullptr : a[3].c_str(), "%s", a[4].c_str());
        wait_for_key();
        close_wait_notice();
        run_teardown();
        record("closed");
        return 0;
    }
    if (kind == "fatal" && n == 2) {
        start_screen();
        fail_and_exit(1, "%s", a[1].c_str());
    }
    if (kind == "wait-fatal" && n == 5) {
        start_screen();
        show_wait_notice(std::atoi(a[1].c_str()), std::atoi(a[2].c_str()), nullptr, "%s",
                         a[3].c_str());
        wait_for_key();
        fail_and_exit(1, "%s", a[4].c_str());
    }
    return usage();
}

}  // namespace

int main(int argc, char** argv) {
    // The driver writes the install log and the console log level: only ever in
    // the sandbox's private view of them.
    if (std::getenv("QVX_SANDBOX_STATE") == nullptr) {
        std::fputs("dialog_driver: refusing to run outside the sandbox\n", stderr);
        return 125;
    }
    if (argc < 2) return usage();
    std::setlocale(LC_ALL, "");
    if (const char* dir = std::getenv("QVX_TEST_LOCALEDIR")) bindtextdomain(TEXT_DOMAIN, dir);
    textdomain(TEXT_DOMAIN);
    apply_default_settings();
    log_write("Dialog driver started.\n");
    return run(std::vector<std::string>(argv + 1, argv + argc));
}
