// Installer start-up: the program's start in the package root, the choice of the
// frontend, the run, and the normal end with the optional reboot.
#pragma once

// The whole program: start-up, the run, the normal end. Returns the exit status.
int installer_main(int argc, char** argv);
