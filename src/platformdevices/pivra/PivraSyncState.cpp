// The third-generation watch's sync state, web-service credentials and
// satellite prediction data.
#include "platformdevices/pivra/PivraDevice.h"
