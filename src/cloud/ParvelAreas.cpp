// The gateway client's binary settings areas: the list of the device's
// areas goes to the gateway, which answers its checksum and content of
// each; contents are stored in the data directory, whole or not at all.
#include <boost/property_tree/ptree.hpp>

#include "cloud/ParvelService.h"
#include "common/Codecs.h"
#include "common/DurableFiles.h"
#include "common/PathComponent.h"
#include "common/StringUtil.h"
#include "core/Log.h"
#include "storage/LogLibrary.h"
#include "sync/JSONAdapter.h"

namespace Ombrel {

namespace {

// The largest area content kept, once decompressed: what a text answer
// may hold at most.
constexpr std::size_t kAreaLimit = kAnswerLimit;

std::int64_t wholeNumberOr0(const boost::property_tree::ptree& area, const char* key) {
  return area.get_optional<std::int64_t>(key).value_or(0);
}

}  // namespace

ServiceCode ParvelService::getBinarySettings(std::string& answer, const std::string& serial,
                                             const std::string& body) {
  HLOG_DEBUG("ParvelService: getBinarySettings.");
  const ReturnCode result = mConnection->getBinarySettings("/Area", serial, body, answer);
  if (result == 200) return 200;
  HLOG_ERROR("ParvelService:getBinarySettings: %d", result);
  return translateReturnCodeToServiceCode(result);
}

std::string ParvelService::createBinaryAreaRequest(const Tree& tree) const {
  try {
    JSONAdapter::Array areas;
    for (const auto& [key, area] : tree.get_child("zml.BinaryDataAreas")) {
      JSONAdapter::Object element;
      element["Name"] = area.get<std::string>("Name", "");
      element["Checksum"] = area.get<std::string>("Checksum", "");
      element["Address"] = wholeNumberOr0(area, "Address");
      element["Size"] = wholeNumberOr0(area, "Size");
      areas.emplace_back(std::move(element));
    }
    Tree device;
    device.put("Data.device.model", tree.get<std::string>("device.model", ""));
    device.put("Data.device.version.software",
               tree.get<std::string>("device.version.software", ""));
    device.put("Data.device.version.hardware",
               tree.get<std::string>("device.version.hardware", ""));
    JSONAdapter::Object request = JSONAdapter::deserialize(Util::toJsonString(device));
    request["Data"].get_obj()["BinaryDataArea"] = std::move(areas);
    return JSONAdapter::serialize(request);
  } catch (const std::exception& e) {
    HLOG_ERROR("ParvelService::createBinaryAreaRequest: failed to create json stream: %s",
               e.what());
    return std::string();
  }
}

bool ParvelService::storeBinaryData(const std::filesystem::path& file, const std::string& base64) {
  HLOG_DEBUG("ParvelService::storeBinaryData called. path: %s", file.string().c_str());
  const std::optional<std::string> compressed = Util::Base64::decodeLines(base64);
  if (!compressed) {
    HLOG_ERROR("ParvelService: failed with CryptoPP::Exception: %s", "the content is no Base64");
    return false;
  }
  const std::optional<std::string> bytes = Util::Gzip::decompress(*compressed, kAreaLimit);
  if (!bytes) {
    HLOG_ERROR("ParvelService: failed with CryptoPP::Exception: %s",
               "the content is no gzip stream within the limit");
    return false;
  }
  try {
    Util::DurableFiles().writeDurably(file, *bytes);
  } catch (const std::exception& e) {
    HLOG_ERROR("ParvelService: failed with std::exception: %s", e.what());
    return false;
  }
  return true;
}

bool ParvelService::handleBinaryAreaResponse(Tree& tree, const std::string& answer) {
  Tree response;
  try {
    response = JSONAdapter::deserializeToPtree(answer, false);
  } catch (const std::exception& e) {
    HLOG_ERROR("ParvelService::handleBinaryAreaResponse: the answer is no JSON object: %s",
               e.what());
    return false;
  }
  const std::filesystem::path folder = dataDirectory();
  bool refused = false;
  try {
    for (auto& [key, area] : tree.get_child("zml.BinaryDataAreas")) {
      area.put("ChecksumDevice", area.get<std::string>("Checksum", ""));
      area.put("ChecksumServer", std::string());
      area.put("PathToFile", std::string());
      const std::string address = area.get<std::string>("Address", "NoAddressD");
      for (const auto& [name, member] : response) {
        if (member.get<std::string>("loc", "NoAddressS") != address) continue;
        area.put("ChecksumServer", member.get<std::string>("Checksum", ""));
        const std::string areaName = area.get<std::string>("Name", "NoName");
        const std::filesystem::path file = folder / areaFileName(areaName);
        // An area named like a file of the store (a stored move, a memory
        // dump) never replaces it.
        if (Holvine::LogLibrary* library = getStores().library;
            library && library->isStoreFile(file.filename().string())) {
          HLOG_ERROR("ParvelService::handleBinaryAreaResponse: area %s would replace the stored "
                     "file %s; refused",
                     areaName.c_str(), file.filename().string().c_str());
          area.put("ChecksumServer", std::string());
          refused = true;
          continue;
        }
        area.put("PathToFile", file.string());
        if (folder.empty() || !storeBinaryData(file, member.get<std::string>("bin", ""))) {
          HLOG_ERROR("ParvelService::handleBinaryAreaResponse: failed to write file: %s",
                     file.string().c_str());
          area.put("ChecksumServer", std::string());
          area.put("PathToFile", std::string());
          return false;
        }
        if (areaName == "Apps" && tree.get_child_optional("zml.DeviceSettings.Rules")) {
          Tree rules;
          if (const auto udids = member.get_child_optional("udids"))
            for (const auto& [unused, id] : *udids) rules.add("Id", id.data());
          tree.put_child("zml.DeviceSettings.Rules", rules);
        }
      }
    }
  } catch (const std::exception& e) {
    HLOG_ERROR("ParvelService::handleBinaryAreaResponse: failed with exception: %s", e.what());
    return false;
  }
  return !refused;
}

ServiceCode ParvelService::getBinaryAreas(Tree& tree) {
  HLOG_DEBUG("ParvelService: getBinaryAreas");
  if (!tree.get_child_optional("zml.BinaryDataAreas")) {
    HLOG_ERROR("ParvelService::getBinaryAreas: the tree has no zml.BinaryDataAreas");
    return 417;
  }
  const std::string body = createBinaryAreaRequest(tree);
  std::string answer;
  const ServiceCode result =
      getBinarySettings(answer, tree.get<std::string>("device.serial", ""), body);
  // A conflict (409, answered as 200) leaves the answer empty: the gateway
  // then answered for no area.
  if (result == 200 && !handleBinaryAreaResponse(tree, answer.empty() ? "{}" : answer)) return 417;
  return result;
}

std::string ParvelService::areaFileName(const std::string& name) {
  std::string plain =
      name.substr(name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
  if (plain.find('\0') != std::string::npos) plain.clear();
  if (plain.empty() || plain == "." || plain == "..") plain = "NoName";
  return Util::fitPathComponent(plain + ".bin");
}

}  // namespace Ombrel
