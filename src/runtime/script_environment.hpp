// The environment root runs in: the caller's locale variables kept only when they
// name languages, the terminal description only from the system's terminfo, and the
// package's scripts given a fixed PATH without the variables that change how a
// shell or the dynamic loader behaves.
#pragma once

// Removes from the installer's own environment, before the locale is set: a
// LANGUAGE, LANG or LC_* value that is not a list of language names (letters,
// digits, '_', '-', '@', '.', and ':' between names in LANGUAGE); TERMINFO and
// TERMINFO_DIRS.
void environment_sanitize();

// The environment every script runs with: the installer's own (as sanitized) with
// PATH fixed and LD_*, IFS, ENV, BASH_ENV and CDPATH dropped. Built on the first
// call; the array stays valid for the rest of the process.
char* const* script_environment();

// Runs `start` (the screen coming up) with HOME unset, so that the terminal library
// reads no terminfo from the caller's ~/.terminfo; HOME is back afterwards.
void without_home_terminfo(void (*start)());
