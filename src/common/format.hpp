// Composing texts from printf formats. Titles, texts and command lines are cut at a
// fixed 4096-byte buffer; messages that must never be cut are sized to fit.
// A dialog's text made fit for a line on the terminal.
#pragma once

#include <cstdarg>
#include <string>

// Formats into a 4096-byte buffer: the result holds at most 4095 bytes.
std::string format_bounded(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats the whole text: its length measured first, then formatted once into a
// buffer of that size (linear in the text). Out of memory gives an empty text.
std::string format_whole_v(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
std::string format_whole(const char* format, ...) __attribute__((format(printf, 1, 2)));

// `text` as a terminal shows it: the line breaks that a catalogue of a language
// written without blanks (Japanese, Chinese) puts inside a paragraph so that a
// dialog can wrap it are taken out. Such a break has an ideograph, a kana or a
// full-width sign on the line before or after it; breaks around an empty line or an
// entry of a list ("- ...") stay, and so do all breaks of texts in other scripts.
std::string joined_for_terminal(const std::string& text);
