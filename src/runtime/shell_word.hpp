// One value as one word of a shell command line, for the callers that build the
// command lines the runner runs.
#pragma once

#include <string>

// `value` as one shell word for a command line: unchanged when it holds only
// characters the shell takes literally (as the built-in settings do), else in single
// quotes.
std::string shell_word(const std::string& value);
