// Host route trees are outside input: for any tree the build answers a
// result or throws the tree's or the conversion's exception, writes
// nothing outside the 130,000-byte image, and an image it answers OK for
// keeps to the store's limits and carries the CRC of what it holds.
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "core/Log.h"
#include "platformdevices/sorvel/QuarnelRouteStore.h"
#include "tessarine/LittleEndian.h"

namespace {

namespace pt = boost::property_tree;
namespace Q = Tessarine::Quarnel;

const bool kQuiet = (Holvine::setDebugLevel(LOG_LEVEL_ERROR + 1), true);

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kQuiet;
  pt::ptree tree;
  try {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    pt::read_xml(in, tree);
  } catch (const pt::ptree_error&) {
    return 0;
  }
  const pt::ptree& routes = tree.get_child("routes", tree);
  for (const auto layout : {Q::RouteLayout::Plain, Q::RouteLayout::AltiGraph}) {
    for (const bool mapTypes : {false, true}) {
      std::vector<std::uint8_t> image(Q::RouteStore::kSize);
      Q::RouteStoreContents contents;
      Q::RouteStoreResult result;
      try {
        result = Q::buildRouteStore(routes, layout, mapTypes, image.data(), contents);
      } catch (const pt::ptree_error&) {
        continue;
      } catch (const DeviceException&) {
        continue;
      }
      if (result != Q::RouteStoreResult::OK) continue;
      check(contents.routes <= Q::RouteStore::kMaxRoutes);
      check(contents.points <= Q::RouteStore::kMaxPoints);
      check(Tessarine::readLe32(image.data() + 4) == contents.routes);
      check(Tessarine::readLe32(image.data() + 8) == contents.points);
      if (contents.routes + contents.points == 0) {
        check(Tessarine::readLe16(image.data() + 12) == 0);
        continue;
      }
      std::uint16_t crc = Q::routeStoreCrc(image.data() + Q::RouteStore::kHeaderSize,
                                           contents.headerAndRoutesLength() -
                                               Q::RouteStore::kHeaderSize);
      crc = Q::routeStoreCrc(image.data() + Q::RouteStore::pointArea(layout),
                             contents.pointsLength(), crc);
      check(Tessarine::readLe16(image.data() + 12) == crc);
    }
  }
  return 0;
}
