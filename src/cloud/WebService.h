// Ombrel::WebService inside the library: the exported interface (declared
// in the public header), its creators and the stores its shared operations
// use, which the creator hands in.
#pragma once

#include <optional>
#include <string>

#include "HolvineWebService.h"
#include "storage/LogLibrary.h"
#include "storage/TimelineSqlService.h"
#include "web/ServiceType.h"
#include "web/WebSettings.h"

class ServiceAdapterFactory;

namespace Ombrel {

// The stores a service object's timeline and firmware operations use (not
// owned; they outlive the object): the log library, and the timeline store
// (the library's own when none is given). Without a library those
// operations fail (logged).
struct WebServiceStores {
  Holvine::LogLibrary* library = nullptr;
  TimelineSQLService::TimelineSqlService* timeline = nullptr;
  // The service adapters whose rules convert the requests and answers
  // (the started library's "ServiceAdapter.xml"); without them every
  // converting step fails with its ERROR line.
  const ServiceAdapterFactory* adapters = nullptr;
};

// What a service object was handed to store into: the clients that were
// made with stores answer them (the direct client and the gateway client
// derived from it). The operations of the base reach them through this.
class StoreHolder {
 public:
  virtual const WebServiceStores& getStores() const = 0;

 protected:
  ~StoreHolder() = default;
};

// The whole hours from an event's time text ("YYYY-MM-DDTHH:MM:SS", an
// optional fraction, then "Z" or an offset "+HH:MM", "+HHMM", "+HH") to
// now (UTC); empty when the text does not read as such a time.
std::optional<long long> hoursSince(const std::string& timeText);

}  // namespace Ombrel
