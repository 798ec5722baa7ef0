// The third-generation watch's service trees: the host's sport modes,
// waypoints and routes, rules and training program turned into the images
// of their binary data areas for a settings save.
#include "platformdevices/pivra/PivraDevice.h"

namespace pt = boost::property_tree;

// Not built yet: each handler leaves the work tree as it is.
bool PivraDevice::handleKVServiceCustomModes(const pt::ptree&, pt::ptree&) { return true; }

bool PivraDevice::handleKVServiceRoutes(const pt::ptree&, pt::ptree&) { return true; }

bool PivraDevice::handleKVServiceRules(const pt::ptree&, pt::ptree&) { return true; }

bool PivraDevice::handleKVServiceTrainingProgram(const pt::ptree&, pt::ptree&) { return true; }
