// A simulated scanner that can scan every mode, method and resolution the
// API tests ask for (flatbed and feeder, 75 to 600 dots per inch, colour,
// gray, line art, JPEG), unless a test takes an ability away.
#pragma once

#include "sim/simulated_scanner.h"

kqsim::SimulatedScannerSetup CapableDevice();
