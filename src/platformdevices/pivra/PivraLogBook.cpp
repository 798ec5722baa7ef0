// The third-generation watch's path-tree reads: any query of the watch's
// tree, and its log book (the list of moves it holds).
#include <exception>
#include <string>
#include <vector>

#include "vexa/ZmlParser.h"
#include "core/Log.h"
#include "platformdevices/pivra/PivraDevice.h"
#include "tasks/NspPathTasks.h"

namespace pt = boost::property_tree;

namespace {

constexpr const char* kLogBookQuery = "<zml.DeviceLogBook/>";

}  // namespace

DeviceResult PivraDevice::readZmlQuery(const std::string& query, pt::ptree& decoded,
                                       const char* who) {
  BZML::ZmlParser parser(getDescriptors());
  if (encodeZmlQuery(parser, query) != DeviceResult::OK) {
    const DeviceResult reloaded = loadDescriptor(true);
    if (reloaded != DeviceResult::OK) return reloaded;
    parser.setDescriptors(getDescriptors());
    const DeviceResult encoded = encodeZmlQuery(parser, query);
    if (encoded != DeviceResult::OK) return encoded;
  }
  const std::vector<std::uint8_t> request = parser.getData();
  Task::NSP::PathGet task(request.data(), static_cast<std::uint32_t>(request.size()), this);
  const DeviceResult read = runWithProgress(task);
  if (read != DeviceResult::OK) {
    HLOG_ERROR("PivraDevice::%s: Failed to read", who);
    return read;
  }
  try {
    decoded = parser.decode(task.getData(), task.getDataSize());
  } catch (const std::exception&) {
    HLOG_ERROR("PivraDevice::%s: Failed to decode", who);
    return DeviceResult::NOT_VALID_DATA;
  }
  return DeviceResult::OK;
}

DeviceResult PivraDevice::loadZmlLogBookInfo(pt::ptree& tree) {
  HLOG_DEBUG("PivraDevice::loadZmlLogBookInfo");
  pt::ptree answer;
  const DeviceResult result = readZmlQuery(kLogBookQuery, answer, "loadZmlLogBookInfo");
  if (result != DeviceResult::OK) return result;
  if (auto logBook = answer.get_child_optional(kLogBookKey)) tree.put_child(kLogBookKey, *logBook);
  return DeviceResult::OK;
}

DeviceResult PivraDevice::loadLogBookInfo(pt::ptree& tree) {
  return withDescriptors([&] { return loadZmlLogBookInfo(tree); });
}

DeviceResult PivraDevice::loadZmlTree(const std::string& query, pt::ptree& tree) {
  HLOG_DEBUG("PivraDevice::loadZmlTree");
  pt::ptree answer;
  const DeviceResult result = readZmlQuery(query, answer, "loadZmlTree");
  if (result != DeviceResult::OK) return result;
  tree = std::move(answer);
  return DeviceResult::OK;
}
