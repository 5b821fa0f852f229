// The companion of a command: a thread that runs beside it while its output lasts
// (the spinner), started with its text and stopped and joined at most once.
#pragma once

#include <pthread.h>

#include <atomic>
#include <string>

// What the runner shares with its companion thread.
struct companion_state {
    std::atomic<int> running{0};
    std::string text;  // at most 4095 bytes; set before the thread starts
};
using companion_routine = void (*)(companion_state*);

struct companion_launch {
    companion_routine routine;
    companion_state* state;
};

// The companion thread of one command.
struct companion_run {
    companion_state state;
    companion_launch launch{nullptr, &state};
    pthread_t thread{};
    bool started = false;
};

// Starts `routine` with `text` (its first 4095 bytes); logs a thread that cannot
// start, and the command goes on without it.
void companion_start(companion_run& run, companion_routine routine, const char* text);
// Tells the companion to stop and joins it; once stopped, it stays stopped until
// companion_resume.
void companion_stop(companion_run& run);
// Starts a stopped companion again with the routine and text it had; nothing for a
// run that never had one.
void companion_resume(companion_run& run);
