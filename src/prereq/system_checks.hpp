// The probes of the machine made around the operation: the package's requirement
// check, X server detection and the tools' driver entry. Only exit statuses are read.
#pragma once

void check_requirements();  // returns only when REQUIREMENT_CHECK exits 0
int xserver_present();      // 1 when the detection script exits 0 or cannot run
int driver_probe();         // status of DRIVER_PROBE
