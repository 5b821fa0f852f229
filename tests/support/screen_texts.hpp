// The installer's English screen texts that the suites wait for and look at: each
// stands only on the screen it names, never in the backdrop or the help line.
// Titles are awaited through window_title() (newt_screen.hpp).
#pragma once

#include <string>

namespace rig::texts {

inline const std::string WELCOME = "Welcome to Quorvex Tools Installer!";  // the welcome page
inline const std::string CONFIRM = "Are you sure you want to cancel?";     // the cancel question
// The end of the question that lists missing distribution packages.
inline const std::string QUESTION_END = "Do you want to install them now?";
// The wait notices while the install script and the package manager run.
inline const std::string NOTICE_INSTALLING = "Please wait while installing is in progress";
inline const std::string NOTICE_DOWNLOADING = "Please wait while downloading is in progress";
inline const std::string CONGRATULATIONS = "Congratulations!";  // the completion dialog

}  // namespace rig::texts
