// Ombrel::WebService inside the library: the exported interface (declared
// in the public header) and the stores its shared operations use, the
// process-wide log library and timeline store unless a test hands in its
// own.
#pragma once

#include <optional>
#include <string>

#include "HolvineWebService.h"
#include "storage/LogLibrary.h"
#include "storage/TimelineSqlService.h"
#include "web/ServiceType.h"
#include "web/WebSettings.h"

namespace Ombrel {

// What WebService::create makes, with the web settings its caller hands in
// (the exported create hands in the running library's): a new direct
// client, or null (logged) for the gateway, which is not available.
WebService* createWebService(const std::string& appKey, Kestrova::ServiceType type,
                             bool throughGateway, const WebSettings& settings);
WebService* createWebService(const std::string& appKey, const std::string& url, bool throughGateway,
                             const WebSettings& settings);

// The stores of the timeline and firmware operations. Null arguments go
// back to the process-wide ones. Set before any service call runs.
void setWebServiceStores(Holvine::LogLibrary* library,
                         TimelineSQLService::TimelineSqlService* timeline);
Holvine::LogLibrary& webServiceLogLibrary();
TimelineSQLService::TimelineSqlService& webServiceTimelineStore();

// The whole hours from an event's time text ("YYYY-MM-DDTHH:MM:SS", an
// optional fraction, then "Z" or an offset "+HH:MM", "+HHMM", "+HH") to
// now (UTC); empty when the text does not read as such a time.
std::optional<long long> hoursSince(const std::string& timeText);

}  // namespace Ombrel
