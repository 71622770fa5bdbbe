// Every scanner model class. Each has a static factory Create() of the form
// the device configuration table names: CScanner *(*)(), raising the
// allocation failure when the object cannot be made.
#pragma once

#include "driver/models/lines/GriselModels.h"
#include "driver/models/lines/HolvekModels.h"
#include "driver/models/lines/KestovaModels.h"
#include "driver/models/lines/PellaroModels.h"

using CScannerFactory = CScanner *(*)();
