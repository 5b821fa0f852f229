// Message lookup: every text the user sees goes through gettext in the text domain
// "install"; N_ marks a text for extraction where it is looked up later.
#pragma once

#include <libintl.h>

#define _(text) gettext(text)
#define N_(text) text

inline constexpr const char* TEXT_DOMAIN = "install";

// The product names filled into titles and texts; never translated.
inline constexpr const char* PRODUCT_NAME = "Quorvex Tools";
inline constexpr const char* PRODUCT_NAME_LINUX = "Quorvex Tools for Linux";
