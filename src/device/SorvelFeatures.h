// Feature tests of the NSP watch platform: which text encoding, custom-mode
// form and waypoint and route features a watch takes, decided from its
// model name and firmware version text alone. Pure functions, callable
// before any watch class exists (the customisation converters use them);
// the watch base forwards its own model and version to them. Kept with the
// device core so that the log library, below the device bases, asks them
// too.
#pragma once

#include <string>

#include "tessarine/NspVersion.h"

struct SorvelFeatures {
  // The version text read as NspVersion::fromString does; any text that
  // cannot be read gives 0.0.0 instead of an error.
  static NspVersion versionOf(const std::string& text);

  // Models are compared exactly (case-sensitive, whole text). None of these
  // fail.
  static bool needsWaypointAltitude(const std::string& model);
  static bool needsWaypointMapping(const std::string& model);
  // Whether the watch takes UTF-8 text (the long name fields) instead of
  // ISO 8859-1 in the short ones. False for an empty model or version.
  static bool supportsUtf8Encoding(const std::string& model, const std::string& version);
  // No watch takes custom modes as a markup tree: always false.
  static bool supportsZmlCustomModes(const std::string& model, const std::string& version);
  // Whether route points carry the altitude graph. False for an empty
  // model or version.
  static bool supportAltiGraphRoutePoints(const std::string& model, const std::string& version);
};
