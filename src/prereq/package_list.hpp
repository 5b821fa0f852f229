// Readings of the text the package-manager script prints ('m gcc', 'o dkms', one
// package a line). Pure functions: nothing here draws or runs.
#pragma once

#include <optional>
#include <string>

// Whether the list names nothing: absent, or no letter or digit before its first NUL.
bool package_list_empty(const std::optional<std::string>& list);
// Whether the list opens with a missing package ('m'): the script named what lacks.
bool package_list_names_missing(const std::optional<std::string>& list);
// Turns the first 'm' or 'o' marker of each line into a bullet, in place.
void package_list_to_bullets(std::string& list);
// The names of a list on one line: the bullets' text, comma-separated.
std::string package_names(std::string list);
