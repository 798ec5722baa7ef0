// The timeline upload and download activities: samples to the service's
// JSON with the attributes the rules do not map folded into one
// "varkel/zml/activity" object, and answer arrays back to device-form
// samples.
#include "cloud/TimelineContexts.h"

#include <algorithm>
#include <boost/property_tree/json_parser.hpp>
#include <sstream>
#include <stdexcept>

#include "cloud/ActivitySupport.h"
#include "cloud/Rules.h"
#include "cloud/WebService.h"
#include "core/Log.h"
#include "sync/JSONAdapter.h"
#include "web/KSContextData.h"
#include "web/OmbrelException.h"

namespace Ombrel {

namespace pt = boost::property_tree;
using StateMachine::DataPtr;

namespace {

// Uploads turn each device sample into a JSON object by the "timeline" rules and post them
// together; downloads run the same rules the other way and fill the response tree. Sample children
// that the rules don't map travel as JSON text in "Attributes": the upload packs them there and
// reshapes them into the activity object, and the download unpacks that text before converting.
// Each step's run makes the request and calls its own response with the result. The rule adapters
// are looked up again for each call, while the schema keys are read once, when the upload step is
// built.
KSContextData* contextOf(const DataPtr& data) { return dynamic_cast<KSContextData*>(data.get()); }

// The device-side attribute object of one sample: the events and the
// device's header (its name from the context's library).
Util::Json::Object activityAttributes(const std::string& attributesText,
                                      const KSContextData& context) {
  const Util::Json::Object attributes = JSONAdapter::deserialize(attributesText);
  const auto events = attributes.find("Events");
  const auto serial = attributes.find("Serial");
  // Both checks throw before anything is built; the caller catches this for the one sample and
  // leaves its "Attributes" as they were.
  if (events == attributes.end() || events->second.type() != Util::Json::Value::obj_type)
    throw std::runtime_error("sample attributes hold no \"Events\" object");
  if (serial == attributes.end() || serial->second.type() != Util::Json::Value::str_type)
    throw std::runtime_error("sample attributes hold no \"Serial\" text");
  // The device lookup is optional: without it, or when it gives no name, the header's name becomes
  // "Unknown".
  const pt::ptree info =
      context.mDeviceInfo ? context.mDeviceInfo(serial->second.get_str()) : pt::ptree();
  const std::string name = info.get<std::string>("name", "");
  Util::Json::Object device;
  device["SerialNumber"] = serial->second.get_str();
  Util::Json::Object header;
  header["Device"] = std::move(device);
  header["Name"] = name.empty() ? std::string("Unknown") : name;
  Util::Json::Object sample;
  // The single events object is wrapped into an array of one element.
  sample["Events"] = Util::Json::Array{events->second};
  Util::Json::Object activity;
  activity["Header"] = std::move(header);
  activity["Sample"] = std::move(sample);
  Util::Json::Object result;
  result["varkel/zml/activity"] = std::move(activity);
  return result;
}

}  // namespace

PostTimeline::PostTimeline(const ServiceAdapterFactory* adapters) : mAdapters(adapters) {
  const KestrovaRules rules(mAdapters, "timeline");
  // The keys stay empty then, which does no harm to a post, since run looks the rules up itself
  // and stops with missingRules before it uses them.
  if (!rules) return;
  for (const auto& [name, node] : rules->getRuleTree()) {
    if (name != "node") continue;
    const auto attributes = node.get_child_optional("<xmlattr>");
    if (!attributes) {
      HLOG_DEBUG("PostTimeline: Invalid timeline schema entry");
      continue;
    }
    std::string key = attributes->get<std::string>("key", "");
    // Samples are compared by their direct children, so just the first path part counts: "A.B.C"
    // gives "A", and a later "A.D" adds no second entry. A key without a dot is kept whole,
    // because find gives npos.
    key = key.substr(0, key.find('.'));
    if (std::find(mSchemaKeys.begin(), mSchemaKeys.end(), key) == mSchemaKeys.end())
      mSchemaKeys.push_back(key);
  }
}

ReturnCode PostTimeline::run(DataPtr data) {
  StateMachine::traceStep(data, ID, "run");
  KSContextData* context = contextOf(data);
  if (!context) {
    HLOG_ERROR("%s: context != 0", ID);
    return 500;
  }
  const std::string tag = data->logTag();
  try {
    const KestrovaRules timeline(mAdapters, "timeline");
    if (!timeline) return missingRules(data, ID, "timeline");
    try {
      if (!data->mTree) throw std::runtime_error("no timeline tree");
      const pt::ptree& samples = data->mTree->get_child("Samples");
      Util::Json::Array array;
      for (const auto& entry : samples) {
        const pt::ptree& sample = entry.second;
        // The text is added to a copy, so the caller's tree keeps its samples unchanged.
        pt::ptree copy = sample;
        pt::ptree attributes;
        for (const auto& [childName, child] : sample)
          if (std::find(mSchemaKeys.begin(), mSchemaKeys.end(), childName) == mSchemaKeys.end())
            attributes.add_child(childName, child);
        if (!attributes.empty()) {
          try {
            std::ostringstream text;
            // Property trees write leaf values as quoted strings, so a numeric serial still passes
            // the text check in activityAttributes, while an "Events" node without children
            // becomes "" and fails the object check.
            pt::write_json(text, attributes, true);
            copy.put("Attributes", text.str());
          } catch (const std::exception& e) {
            // The sample goes on without the packed text; write_json throws, for example, for a
            // node that has both a value and children.
            HLOG_ERROR("[%s] %s %s Exception %s ", tag.c_str(), ID, "run", e.what());
          }
        }
        pt::ptree converted;
        // The flag false converts from device to service form; the download passes true for the
        // other direction.
        timeline->convert(converted, copy, false, tag);
        Util::Json::Object object =
            JSONAdapter::convert(converted, timeline->getRuleTree(), nullptr, false);
        try {
          const auto text = object.find("Attributes");
          if (text == object.end() || text->second.type() != Util::Json::Value::str_type)
            throw std::runtime_error("sample has no \"Attributes\" text");
          object["Attributes"] = activityAttributes(text->second.get_str(), *context);
        } catch (const std::exception& e) {
          // Not fatal: the sample is still posted with what the rules gave, so one sample without
          // events or serial doesn't hold back the rest. A sample whose children are all mapped
          // and which has no "Attributes" of its own gets here as well.
          HLOG_ERROR("[%s] %s %s Exception %s ", tag.c_str(), ID, "run", e.what());
        }
        array.push_back(std::move(object));
      }
      Util::Json::Object body;
      body["Samples"] = std::move(array);
      std::error_code error(0, std::system_category());
      std::string answer;
      const ReturnCode code =
          context->getKVConnection()->postTimeline(JSONAdapter::serialize(body), error, answer);
      data->setHttpCode(error, std::string());
      return response(data, code, std::string(), answer);
    } catch (const std::exception& e) {
      // A missing tree or "Samples" node ends here, before a request is sent. The outer catch
      // takes what is thrown outside this block, such as by the rule lookup.
      return inputError(*this, data, e.what());
    }
  } catch (const std::exception& e) {
    handleException(data, "run", e.what());
    return 500;
  }
}

ReturnCode PostTimeline::response(DataPtr data, ReturnCode code, const std::string&,
                                  const std::string&) {
  HLOG_TRACE("[%s] %s %s", data->logTag().c_str(), ID, "response");
  switch (code) {
    case 200:
    case 0:
    case 503:
      data->mStatus = code;
      break;
    default:
      // Only the status is folded, the return value is not: 404 gives status 417 but still returns
      // 404.
      data->mStatus = 417;
  }
  return code;
}

void TimelinePostServiceContext::init() {
  auto operation = std::make_shared<PostTimeline>(mAdapters);
  registerOperation(operation);
  mCurrentOperation = operation;
}

ReturnCode GetTimeline::run(DataPtr data) {
  StateMachine::traceStep(data, ID, "run");
  KSContextData* context = contextOf(data);
  if (!context) {
    HLOG_ERROR("%s: context != 0", ID);
    return 500;
  }
  try {
    std::string source, start, end;
    try {
      // A missing tree or field is no error; the request then carries empty texts for it.
      if (data->mTree) {
        source = data->mTree->get<std::string>("Source", "");
        start = data->mTree->get<std::string>("StartDate", "");
        end = data->mTree->get<std::string>("EndDate", "");
      }
    } catch (const pt::ptree_error& e) {
      return inputError(*this, data, e.what());
    }
    std::error_code error(0, std::system_category());
    std::string answer;
    const ReturnCode code =
        context->getKVConnection()->getTimeline(source, start, end, error, answer);
    data->setHttpCode(error, std::string());
    return response(data, code, std::string(), answer);
  } catch (const std::exception& e) {
    handleException(data, "run", e.what());
    return 500;
  }
}

ReturnCode GetTimeline::response(DataPtr data, ReturnCode code, const std::string&,
                                 const std::string& answer) {
  HLOG_TRACE("[%s] %s %s", data->logTag().c_str(), ID, "response");
  KSContextData* context = nullptr;
  // This call also fills context, which is used below without a further check, so it must be set
  // whenever no settled code comes back.
  if (const auto settled = settleAnswerCode(data, code, {0, 503}, context)) return *settled;
  try {
    const KestrovaRules timeline(mAdapters, "timeline");
    if (!timeline) return missingRules(data, ID, "timeline");
    Util::Json::Value whole;
    // Checked before the response tree is touched, so an answer such as an error object adds no
    // "Samples" node. An empty array passes and leaves an empty one.
    if (!Util::Json::read(answer, whole) || whole.type() != Util::Json::Value::array_type)
      throw std::runtime_error("the timeline answer is no JSON array");
    pt::ptree parsed = JSONAdapter::deserializeArrayToPtree(answer, "Samples");
    pt::ptree& samples = context->mResponseTree.add_child("Samples", pt::ptree());
    for (auto& [name, element] : parsed) {
      if (name != "Samples") continue;
      pt::ptree sample;
      const std::string attributes = element.get<std::string>("Attributes", "");
      if (!attributes.empty()) {
        // The unpacked attributes have to come first: this assignment replaces the whole sample,
        // so after convert it would wipe the converted values. The raw text is then erased so that
        // the rules don't see it.
        sample = JSONAdapter::deserializeToPtree(attributes, false);
        element.erase("Attributes");
      }
      timeline->convert(sample, element, true, data->logTag());
      samples.add_child("Sample", sample);
    }
    return 200;
  } catch (const std::exception& e) {
    handleException(data, "response", e.what());
    // Set after handleException, so 417 is the status that stays, while the step returns 500.
    data->mStatus = 417;
    return 500;
  }
}

void TimelineGetServiceContext::init() {
  auto operation = std::make_shared<GetTimeline>(mAdapters);
  registerOperation(operation);
  mCurrentOperation = operation;
}

}  // namespace Ombrel
