// The service objects the exported create makes (WebServiceFactory.cpp):
// with the web settings and stores its caller hands in (the exported
// create hands in the running library's), a new direct client, or a new
// gateway client (ParvelService) when asked for the gateway.
#pragma once

#include <string>

#include "cloud/WebService.h"

namespace Ombrel {

WebService* createWebService(const std::string& appKey, Kestrova::ServiceType type,
                             bool throughGateway, const WebSettings& settings,
                             const WebServiceStores& stores);
WebService* createWebService(const std::string& appKey, const std::string& url, bool throughGateway,
                             const WebSettings& settings, const WebServiceStores& stores);

}  // namespace Ombrel
