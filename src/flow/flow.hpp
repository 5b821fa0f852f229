// Installer flow: the program's start-up in the package root, the run with all of
// its screens, and the normal end with the optional reboot.
#pragma once

// The whole program: start-up, the run, the normal end. Returns the exit status.
int installer_main(int argc, char** argv);
