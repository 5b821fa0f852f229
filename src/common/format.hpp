// Composing texts from printf formats. Titles, texts and command lines are cut at a
// fixed 4096-byte buffer; messages that must never be cut are sized to fit.
#pragma once

#include <cstdarg>
#include <string>

// Formats into a 4096-byte buffer: the result holds at most 4095 bytes.
std::string format_bounded(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats the whole text: its length measured first, then formatted once into a
// buffer of that size (linear in the text). Out of memory gives an empty text.
std::string format_whole_v(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
std::string format_whole(const char* format, ...) __attribute__((format(printf, 1, 2)));
