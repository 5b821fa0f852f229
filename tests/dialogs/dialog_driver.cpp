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

#include "common/i18n.hpp"
#include "dialogs/dialogs.hpp"
#include "frontends/dialog.hpp"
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

// Like the installer's start-up: console level lowered, then the interactive
// frontend's screen and backdrop.
void start_screen() {
    console_level_lower();
    dialog_frontend().start();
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

using Args = std::vector<std::string>;

int number(const std::string& word) { return std::atoi(word.c_str()); }
const char* title_or_none(const std::string& word) { return word.empty() ? nullptr : word.c_str(); }

// One dialog kind: the number of words it takes (its name included), the dialog
// shown on the screen the driver brought up, giving the answer to record, and
// whether the answer is recorded before the screen goes down or after. The fatal
// kinds never return: they end through the exit path.
struct dialog_kind {
    const char* name;
    bool (*takes)(std::size_t words);
    std::string (*show)(const Args& a);
    bool recorded_first;
};

const dialog_kind KINDS[] = {
    {"next-cancel", [](std::size_t n) { return n == 3; },
     [](const Args& a) { return std::to_string(ask_next_cancel(a[1].c_str(), a[2].c_str())); },
     true},
    {"retry-cancel", [](std::size_t n) { return n == 3; },
     [](const Args& a) { return std::to_string(ask_retry_cancel(a[1].c_str(), a[2].c_str())); },
     true},
    {"cancel-exit", [](std::size_t n) { return n == 3; },
     [](const Args& a) {
         int answer = ask_next_cancel(a[1].c_str(), a[2].c_str());
         if (answer == 0) {
             record("0");
             exit_installer(0);
         }
         return std::to_string(answer);
     },
     true},
    {"confirm", [](std::size_t n) { return n == 1; },
     [](const Args&) { return std::to_string(confirm_cancel()); }, false},
    {"message", [](std::size_t n) { return n == 3 || n == 4; },
     [](const Args& a) {
         show_message(a[1].c_str(), a[2].c_str(), a.size() == 4 ? a[3].c_str() : nullptr);
         return std::string("shown");
     },
     false},
    {"list", [](std::size_t n) { return n >= 4 && n % 2 == 0; },
     [](const Args& a) {
         std::vector<choice_item> items;
         for (std::size_t i = 4; i + 1 < a.size(); i += 2)
             items.push_back({a[i].c_str(), number(a[i + 1])});
         items.push_back({nullptr, 0});
         return std::to_string(
             choose_from_list(a[1].c_str(), a[2].c_str(), items.data(), number(a[3])));
     },
     false},
    {"completion", [](std::size_t n) { return n == 4; },
     [](const Args& a) {
         return std::to_string(show_completion(a[1].c_str(), a[2].c_str(), number(a[3])));
     },
     false},
    {"wait", [](std::size_t n) { return n == 5; },
     [](const Args& a) {
         show_wait_notice(number(a[1]), number(a[2]), title_or_none(a[3]), "%s", a[4].c_str());
         wait_for_key();
         close_wait_notice();
         return std::string("closed");
     },
     false},
    {"fatal", [](std::size_t n) { return n == 2; },
     [](const Args& a) -> std::string { fail_and_exit(1, "%s", a[1].c_str()); }, false},
    {"wait-fatal", [](std::size_t n) { return n == 5; },
     [](const Args& a) -> std::string {
         show_wait_notice(number(a[1]), number(a[2]), nullptr, "%s", a[3].c_str());
         wait_for_key();
         fail_and_exit(1, "%s", a[4].c_str());
     },
     false},
};

int run(const Args& a) {
    for (const dialog_kind& kind : KINDS) {
        if (a[0] != kind.name || !kind.takes(a.size())) continue;
        start_screen();
        std::string answer = kind.show(a);
        if (kind.recorded_first) record(answer);
        run_teardown();
        if (!kind.recorded_first) record(answer);
        return 0;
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
