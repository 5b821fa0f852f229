// The companion thread beside a command: its text bounded to one block, its start
// (a failure logged, never fatal), and its stop and join.
#include "runtime/companion.hpp"

#include <cstring>
#include <new>

#include "runtime/install_log.hpp"

namespace {

// The companion's text holds at most this many bytes, as a block of output does.
constexpr std::size_t TEXT_LIMIT = 4095;

void* companion_main(void* arg) {
    auto* launch = static_cast<companion_launch*>(arg);
    launch->routine(launch->state);
    return nullptr;
}

}  // namespace

void companion_start(companion_run& run, companion_routine routine, const char* text) {
    run.launch.routine = routine;
    run.state.running = 1;
    try {
        run.state.text.assign(text, strnlen(text, TEXT_LIMIT));
    } catch (const std::bad_alloc&) {
        // The companion goes without its text rather than not at all.
    }
    int error = pthread_create(&run.thread, nullptr, companion_main, &run.launch);
    if (error == 0) {
        run.started = true;
    } else {
        log_write("can't start thread: %s\n", std::strerror(error));
    }
}

void companion_resume(companion_run& run) {
    if (run.started || run.launch.routine == nullptr) return;
    run.state.running = 1;
    int error = pthread_create(&run.thread, nullptr, companion_main, &run.launch);
    if (error == 0) {
        run.started = true;
    } else {
        log_write("can't start thread: %s\n", std::strerror(error));
    }
}

void companion_stop(companion_run& run) {
    run.state.running = 0;
    if (run.started) pthread_join(run.thread, nullptr);
    run.started = false;
}
