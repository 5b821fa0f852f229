// Message lookup: every text the user sees goes through gettext in the text domain
// "install", and a translation is used only when it takes the same printf arguments
// as its msgid; N_ marks a text for extraction where it is looked up later.
#pragma once

#include <libintl.h>

#define _(text) translated(text)
#define N_(text) text

inline constexpr const char* TEXT_DOMAIN = "install";

// The product names filled into titles and texts; never translated.
inline constexpr const char* PRODUCT_NAME = "Quorvex Tools";
inline constexpr const char* PRODUCT_NAME_LINUX = "Quorvex Tools for Linux";

// gettext's translation of `msgid`, or `msgid` itself when the translation's printf
// conversions (their arguments' kinds, in argument order) differ from the msgid's:
// a catalogue can never make a format read an argument that is not there.
const char* translated(const char* msgid) __attribute__((format_arg(1)));

// Whether two formats take the same arguments (for translated and its tests).
bool same_conversions(const char* original, const char* translation);
