/*
 * Hands the command line to installer_main, whose result becomes the exit status.
 */
#include "flow/startup.hpp"

int main(int argc, char** argv) { return installer_main(argc, argv); }
