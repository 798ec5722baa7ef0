// The watch feature tests, for the device bases and the classes above
// them: they live with the device core (device/SorvelFeatures.h).
#pragma once

#include "device/SorvelFeatures.h"
