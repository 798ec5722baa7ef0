// The exported create's service objects: the direct or the gateway client.
#include "cloud/WebServiceFactory.h"

#include "cloud/KestrovaService.h"
#include "cloud/ParvelService.h"
#include "core/Log.h"
#include "web/WebConnection.h"

namespace Ombrel {

WebService* createWebService(const std::string& appKey, Kestrova::ServiceType type,
                             bool throughGateway, const WebSettings& settings,
                             const WebServiceStores& stores) {
  HLOG_DEBUG("WebService::create: service type %s, %s", Kestrova::getServiceTypeStr(type).c_str(),
             throughGateway ? "through the gateway" : "direct");
  if (throughGateway) return new ParvelService(appKey, type, settings, stores);
  return new KestrovaService(appKey, type, std::string(), settings, stores);
}

WebService* createWebService(const std::string& appKey, const std::string& url, bool throughGateway,
                             const WebSettings& settings, const WebServiceStores& stores) {
  HLOG_DEBUG("WebService::create: address %s, %s", maskAddress(url).c_str(),
             throughGateway ? "through the gateway" : "direct");
  if (throughGateway) return new ParvelService(appKey, url, settings, stores);
  return new KestrovaService(appKey, Kestrova::CUSTOM, url, settings, stores);
}

}  // namespace Ombrel
