// Every scanner model class. Each has a static factory Create() of the form
// the device configuration table names: CScanner *(*)(), raising the
// allocation failure when the object cannot be made.
#pragma once

#include "driver/models/GriselModels.h"
#include "driver/models/HolvekModels.h"
#include "driver/models/KestovaModels.h"
#include "driver/models/PellaroModels.h"

using CScannerFactory = CScanner *(*)();
