// The shared helpers of the device, settings and rule activities.
#include "cloud/ActivitySupport.h"

#include <charconv>
#include <limits>

#include "core/Log.h"
#include "web/OmbrelException.h"

namespace Ombrel {

namespace pt = boost::property_tree;

KSContextData* contextOf(const StateMachine::DataPtr& data, const char* step) {
  auto* context = dynamic_cast<KSContextData*>(data.get());
  if (!context) HLOG_ERROR("%s: the activity's data is not the direct client's", step);
  return context;
}

ReturnCode passCode(const StateMachine::DataPtr& data, const char* id, ReturnCode code) {
  HLOG_TRACE("[%s] %s %s", data ? data->logTag().c_str() : "", id, "response");
  return code;
}

std::optional<ReturnCode> settleAnswerCode(const StateMachine::DataPtr& data, ReturnCode code,
                                           std::initializer_list<ReturnCode> kept,
                                           KSContextData*& context) {
  for (const ReturnCode k : kept) {
    if (code == k) {
      data->mStatus = code;
      return code;
    }
  }
  if (code != 200) {
    data->mStatus = 417;
    return code;
  }
  context = dynamic_cast<KSContextData*>(data.get());
  if (!context) return 500;
  data->mStatus = 200;
  return std::nullopt;
}

bool isInvalidSerial(const std::string& serial) {
  return serial.find_first_not_of('0') == std::string::npos;
}

void checkSerial(const StateMachine::DataPtr& data, const std::string& serial) {
  if (!isInvalidSerial(serial)) return;
  if (data) data->mStatus = 400;
  throw OmbrelException(httpError(400), "Invalid Serial Number");
}

std::optional<std::int64_t> readInteger(const std::string& text, std::int64_t min,
                                        std::int64_t max) {
  std::int64_t value = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  const auto [last, error] = std::from_chars(begin, end, value);
  if (text.empty() || error != std::errc() || last != end) return std::nullopt;
  if (value < min || value > max) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> readUnsigned32(const std::string& text) {
  const auto value = readInteger(text, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::uint32_t>::max());
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::vector<std::string> splitAddresses(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::size_t end = comma == std::string::npos ? text.size() : comma;
    if (end > start) pieces.push_back(text.substr(start, end - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return pieces;
}

bool withinServiceDataRequests(const StateMachine::DataPtr& data, const KSContextData& context,
                               std::size_t count, const char* id) {
  if (count <= context.mServiceDataRequestLimit) return true;
  HLOG_ERROR("[%s] %s the service's data asks for %zu requests, more than the %u allowed",
             data->logTag().c_str(), id, count,
             static_cast<unsigned>(context.mServiceDataRequestLimit));
  data->mStatus = 417;
  return false;
}

pt::ptree ruleEntry(const pt::ptree& answer, const std::string& typeDefault, bool binaryRequired) {
  pt::ptree entry;
  const auto id = readUnsigned32(answer.get<std::string>("RuleID", ""));
  entry.put("id", id ? *id : 0u);
  entry.put("name", answer.get<std::string>("Name", ""));
  entry.put("type", answer.get<std::string>("Type", typeDefault));
  const auto activity = readInteger(answer.get<std::string>("ActivityID", ""), 0, 255);
  entry.put("activityid", activity ? *activity : 1);
  if (binaryRequired)
    entry.add_child("binarydata", answer.get_child("Binary"));
  else
    entry.add_child("binarydata", answer.get_child("Binary", pt::ptree()));
  return entry;
}

}  // namespace Ombrel
