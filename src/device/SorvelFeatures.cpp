// Feature tests of the NSP watch platform by model and firmware version.
#include "device/SorvelFeatures.h"

namespace {

bool isOneOf(const std::string& model, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (model == name) return true;
  return false;
}

const NspVersion kUtf8From{1, 4, 0};
const NspVersion kFendraAltiGraphFrom{1, 6, 0};
const NspVersion kAltiGraphFrom{2, 2, 20};

}  // namespace

NspVersion SorvelFeatures::versionOf(const std::string& text) {
  return NspVersion::fromStringOrZero(text);
}

bool SorvelFeatures::needsWaypointAltitude(const std::string& model) {
  return isOneOf(model, {"Fendra", "Mirrow"});
}

bool SorvelFeatures::needsWaypointMapping(const std::string& model) {
  return !isOneOf(model, {"Fendra", "Mirrow"});
}

bool SorvelFeatures::supportsUtf8Encoding(const std::string& model, const std::string& version) {
  if (model.empty() || version.empty()) return false;
  if (isOneOf(model, {"Quarnel", "Marsk", "Plenn", "Tovel", "Navpuck"})) return false;
  if (!(versionOf(version) < kUtf8From)) return true;
  return !isOneOf(model, {"Gorvi", "Hollin", "Pivra"});
}

bool SorvelFeatures::supportsZmlCustomModes(const std::string&, const std::string&) {
  return false;
}

bool SorvelFeatures::supportAltiGraphRoutePoints(const std::string& model,
                                                 const std::string& version) {
  if (model.empty() || version.empty()) return false;
  if (isOneOf(model, {"Zerra", "Mirrow"})) return true;
  const NspVersion parsed = versionOf(version);
  if (model == "Fendra" && !(parsed < kFendraAltiGraphFrom)) return true;
  if (parsed < kAltiGraphFrom) return false;
  return isOneOf(model, {"Gorvi", "Hollin", "Pivra"});
}
