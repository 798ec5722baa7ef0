// Feeds a route answer and a points answer (the input after its first
// byte, cut at its first NUL byte) through the route steps and into a
// device tree. The first byte picks the points' form: the text as the
// points answer itself, as the "CompressedRoutePoints" text, as the bytes
// of the gzip stream behind it, or as the JSON text inside a good stream.
// Standard exceptions must never leave a step; the device tree either
// gets every route or stays as it was.
#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "cloud/RouteContexts.h"
#include "common/Codecs.h"
#include "../CloudFuzzSupport.h"
#include "sync/ServiceAdapterFactory.h"
#include "web/KSContextData.h"

namespace {

namespace pt = boost::property_tree;

const ServiceAdapterFactory* rules() { return CloudFuzz::rules(); }

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out + "\"";
}

// The points answer of the form.
std::string pointsAnswer(unsigned form, const std::string& text) {
  switch (form % 4) {
    case 0:
      return text;
    case 1:
      return "{\"CompressedRoutePoints\":" + quoted(text) + "}";
    case 2:
      return "{\"CompressedRoutePoints\":\"" + Util::Base64::encode(text) + "\"}";
    default:
      return "{\"CompressedRoutePoints\":\"" + Util::Base64::encode(Util::Gzip::compress(text, 1)) +
             "\"}";
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned form = data[0];
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t nul = input.find('\0');
  const std::string route = nul == std::string::npos ? std::string("{\"Name\":\"R\",\"RoutePointsURI\":\"/p\"}")
                                                     : input.substr(0, nul);
  const std::string points = nul == std::string::npos ? input : input.substr(nul + 1);

  auto context = std::make_shared<Ombrel::KSContextData>();
  context->mAdapters = rules();
  context->mUser = "fuzz";
  pt::ptree tree;
  pt::ptree used;
  used.put("routename", "R");
  tree.add_child("waypoints.waypoint", used);
  context->mTree = &tree;
  StateMachine::DataPtr shared = context;

  Ombrel::GetRoutes routes;
  context->routeCounterUp(1);
  routes.response(shared, 200, "/r", route);
  // Also under a key of its own, so the points reach the conversion even
  // when the route answer was refused.
  StateMachine::ActivityContextData::RouteInfo info;
  info.mName = "R";
  context->saveRouteResponse("/p", info);
  Ombrel::GetRoutePoints fetch;
  for (const auto& [key, saved] : Ombrel::RouteMap(context->getSavedRouteResponses())) {
    context->routeCounterUp(1);
    fetch.response(shared, 200, key, pointsAnswer(form, points));
  }
  const pt::ptree before = tree;
  Ombrel::ProcessRouteUriToDeviceTree process;
  if (process.run(shared) != 200 && tree != before) std::abort();
  return 0;
}
