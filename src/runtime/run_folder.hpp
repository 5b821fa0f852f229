// The installer's own folder under /run, which only root can write: the instance
// lock and the record of the console log levels live there.
#pragma once

#include <string>

inline constexpr const char* RUN_FOLDER = "/run/quorvex-tools";

// Makes the folder when it is missing and proves it root's own: a real folder
// owned by root that neither group nor others can write. False (with errno set)
// when it cannot be made or is anything else.
bool run_folder_ready();

// A path in the folder.
std::string run_folder_path(const char* name);
