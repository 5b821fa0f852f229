// The probes of the machine made around the operation: the package's requirement
// check, X server detection, the tools' driver entry and the installed tools.
#pragma once

#include <string>

void check_requirements();  // returns only when REQUIREMENT_CHECK exits 0
int xserver_present();      // 1 when the detection script exits 0 or cannot run
int driver_probe();         // status of DRIVER_PROBE
// Whether the tools are installed: the installed copy is a regular file.
bool tools_installed();
// The version the installed tools recorded, "" when there is none.
std::string installed_version();
