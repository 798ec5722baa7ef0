// Periodic records of an exercise log: each value cut out of the record by
// the current descriptors, decoded by its periodic sample definition in
// the log options (type, scale, offset, limits, no-value code, unit) into
// the internal unit; rule outputs go to their app; the time counter's
// wraps are corrected. Each definition is read from the options once per
// log, so a long exercise never searches the option tree per value. A
// tree log's samples are built in place: each value is appended to the
// sample in hand as a copy of its definition's empty child, its text
// written straight into the node, and the finished sample swapped into
// the "Samples" node; keys that may already be in the sample (names
// given twice, paths) go through the container's setters.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <charconv>
#include <limits>
#include <stdexcept>

#include "core/Log.h"
#include "devlogs/PMemExerciseParser.h"
#include "devlogs/PMemPeriodicDefinition.h"

namespace Logging {

namespace pt = boost::property_tree;
using Holvine::LogContainer;
using Holvine::LogContainerFactory;

// ---- Construction (here, where PeriodicDefinition is complete) ------------

PMemExerciseParser::PMemExerciseParser(const pt::ptree& schema, std::shared_ptr<LogContainer> log,
                                       bool zmlLayout, const std::string& name)
    : PMemParser(schema, log), mRoot(std::move(log)), mZmlLayout(zmlLayout), mName(name) {
  if (!mRoot) throw std::invalid_argument("PMemExerciseParser: no log container");
  if (mZmlLayout) {
    mRoot->setContainer("zml.DeviceLog", LogContainerFactory::create(mRoot->getContainerType()));
    mLog = mRoot->getContainer("zml.DeviceLog");
  }
}

PMemExerciseParser::PMemExerciseParser(const pt::ptree& schema, const std::string& name)
    : PMemParser(schema), mRoot(mLog), mName(name) {}

PMemExerciseParser::~PMemExerciseParser() = default;

namespace {

double readRaw(ValueType type, const unsigned char* p) {
  std::uint64_t bits = 0;
  unsigned width = 0;
  for (const TypeInfo& info : kTypes)
    if (info.type == type) width = info.width;
  for (unsigned i = 0; i < width; ++i) bits |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  switch (type) {
    case ValueType::U8:
    case ValueType::U16:
    case ValueType::U32:
      return static_cast<double>(bits);
    case ValueType::I8:
      return static_cast<std::int8_t>(bits);
    case ValueType::I16:
      return static_cast<std::int16_t>(bits);
    case ValueType::I32:
      return static_cast<std::int32_t>(bits);
    case ValueType::Float: {
      const auto b32 = static_cast<std::uint32_t>(bits);
      float f;
      std::memcpy(&f, &b32, 4);
      return f;
    }
    case ValueType::Double: {
      double d;
      std::memcpy(&d, &bits, 8);
      return d;
    }
    default:
      return 0.0;
  }
}

NumberChild numberChild(const pt::ptree& node, const char* key) {
  NumberChild child;
  if (const auto found = node.get_child_optional(key)) {
    child.value = found->get_value_optional<double>();
    if (!child.value) child.bad = &*found;
  }
  return child;
}

// Decimals of a "precision" text; more than this is no longer a number's
// precision and is cut here.
constexpr int kMaxPrecision = 20;

// A finite number in fixed notation with precision decimals, as a stream
// writes it, into text (its buffer reused).
void writeFixed(double value, int precision, std::string& text) {
  // The longest: a sign, 309 digits, the point and kMaxPrecision decimals.
  char buffer[320 + kMaxPrecision];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                 precision)
                       .ptr;
  text.assign(buffer, end);
}

std::string fixedText(double value, int precision) {
  std::string text;
  writeFixed(value, precision, text);
  return text;
}

// A name that a value of a tree sample can be appended at without looking
// whether the sample has it: one step, and none of the keys a record
// writes besides its values.
bool plainTreeKey(const std::string& name) {
  return !name.empty() && name.find('.') == std::string::npos && name != "AppsData" &&
         name != "SampleType";
}

// Whether a value written at path gives the sample a child named key.
bool writesKey(const std::string& path, const std::string& key) {
  return path.compare(0, key.size(), key) == 0 &&
         (path.size() == key.size() || path[key.size()] == '.');
}


int truncToInt(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

}  // namespace

const PMemExerciseParser::PeriodicDefinition* PMemExerciseParser::periodicDefinition(unsigned id) {
  const auto cached = mPeriodicDefinitions.find(id);
  if (cached != mPeriodicDefinitions.end()) return cached->second.get();
  const pt::ptree* node = getPeriodicSampleDescriptor(id);
  if (!node) return nullptr;
  auto definition = std::make_unique<PeriodicDefinition>();
  definition->typeName = node->get<std::string>("type");
  definition->name = node->get<std::string>("name");
  for (const TypeInfo& info : kTypes) {
    if (definition->typeName == info.name) {
      definition->type = info.type;
      definition->width = info.width;
    }
  }
  if (const auto value = node->get_child_optional("value")) {
    definition->hasValue = true;
    definition->unit = Unit::TypeFromString(value->get<std::string>("unit", "none"));
    definition->internal = Unit::InternalTypeForUnit(definition->unit);
    definition->precision = value->get_optional<int>("precision").value_or(-1);
    definition->offset = value->get_optional<double>("offset").value_or(0.0);
    definition->scale = value->get_optional<double>("scale").value_or(1.0);
    definition->ignoreIf = numberChild(*value, "ignoreif");
    definition->limitMin = numberChild(*value, "limit.min");
    definition->limitMax = numberChild(*value, "limit.max");
    if (const auto saveMax = value->get_child_optional("savemax"))
      definition->saveMax = saveMax->data();
  }
  definition->treeChild =
      std::make_unique<const pt::ptree::value_type>(definition->name, pt::ptree());
  definition->isTime = definition->name == "Time";
  definition->isRuleOutput =
      definition->name.size() == 11 && definition->name.find("RuleOutput") != std::string::npos;
  return mPeriodicDefinitions.emplace(id, std::move(definition)).first->second.get();
}

const PMemExerciseParser::PeriodicDefinition* PMemExerciseParser::descriptorDefinition(
    const PMEM::ParamDescriptor& descriptor) {
  const PeriodicDefinition* definition = periodicDefinition(descriptor.sampleId);
  if (!definition)
    HLOG_ERROR("[%s] PMemExerciseParser::%s: no descriptor found for data id %d", mName.c_str(),
               "processPeriodic", descriptor.sampleId);
  return definition;
}

boost::optional<double> PMemExerciseParser::correctPeriodicTime(
    const boost::optional<double>& time) {
  if (!time) {
    // A record without a time value is not a wrap of the counter: it stands
    // at the time of the record before it, and the wrap count stays.
    HLOG_DEBUG("[%s] PMemExerciseParser::%s: periodic record without Time, kept at %f",
               mName.c_str(), "processPeriodic", mLastPeriodicTime);
    return mLastPeriodicTime;
  }
  const double t = *time;
  boost::optional<double> fixed;
  if (mLastPeriodicTime > t && std::isfinite(mLastPeriodicTime) && std::isfinite(t)) {
    // Wraps so far, as an unsigned 32-bit count (held below its end).
    auto wraps =
        static_cast<std::uint32_t>(std::min(mLastPeriodicTime / kTimeWrapSeconds, 4294967294.0));
    if (mLastPeriodicTime - wraps * kTimeWrapSeconds > t) {
      ++wraps;
      HLOG_DEBUG(
          "[%s] PMemExerciseParser::%s: New periodic timestamp overflow (%d.) detected at "
          "%f -> %f",
          mName.c_str(), "processPeriodic", wraps, mLastPeriodicTime, t);
    }
    fixed = wraps * kTimeWrapSeconds + t;
    HLOG_TRACE(
        "[%s] PMemExerciseParser::%s: Fixed periodic timestamp overflow from %f to %f, %d "
        "overflows so far",
        mName.c_str(), "processPeriodic", t, *fixed, wraps);
    mTimestampOverflow = true;
  }
  mLastPeriodicTime = fixed ? *fixed : t;
  return fixed;
}

void PMemExerciseParser::processPeriodic(const unsigned char* data, unsigned size) {
  if (mParamDescriptors.empty()) return;
  if (size == 0) {
    HLOG_ERROR("[%s] PMemExerciseParser::%s: size == 0", mName.c_str(), "processPeriodic");
    return;
  }
  if (auto* tree = dynamic_cast<Holvine::LogContainerPtreeImpl*>(mLog.get())) {
    processPeriodicTree(tree->tree(), data, size);
    return;
  }
  const auto sample = LogContainerFactory::create(mLog->getContainerType());
  if (!sample) return;
  std::shared_ptr<LogContainer> rule;  // made for the first rule output of the record
  boost::optional<double> time;
  for (const PMEM::ParamDescriptor& descriptor : mParamDescriptors) {
    const PeriodicDefinition* definition = descriptorDefinition(descriptor);
    double v = 0.0;
    if (!definition || decodePeriodicValue(*definition, descriptor, data, size, *sample, rule,
                                           v) != PeriodicValue::Plain)
      continue;
    setPlainValue(*sample, *definition, v);
    if (definition->isTime) time = v;
  }
  sample->setString("SampleType", "periodic");
  if (const auto fixed = correctPeriodicTime(time)) sample->setDouble("Time", *fixed);
  checkAddArray("Samples");
  Holvine::appendMoved(*mLog->getArray("Samples"), *sample, "Sample");
}

void PMemExerciseParser::processPeriodicTree(pt::ptree& logNode, const unsigned char* data,
                                             unsigned size) {
  // The same sample as the container's setters build, node by node.
  pt::ptree& row = mPeriodicRow;
  row.clear();  // (a record cut short by an error of the options leaves its values)
  Holvine::LogContainerPtreeImpl view(&row);  // for the keys that are looked for
  if (mPeriodicSlots.size() != mParamDescriptors.size())
    mPeriodicSlots.assign(mParamDescriptors.size(), PeriodicSlot{});
  std::shared_ptr<LogContainer> rule;  // made for the first rule output of the record
  boost::optional<double> time;
  pt::ptree* timeNode = nullptr;  // the "Time" value's node, when appended here
  bool appendedOnly = true;       // every key of the sample was appended here
  for (std::size_t i = 0; i < mParamDescriptors.size(); ++i) {
    const PMEM::ParamDescriptor& descriptor = mParamDescriptors[i];
    PeriodicSlot& slot = mPeriodicSlots[i];
    if (!slot.resolved) {
      // Every slot before this one has been resolved: records visit them in order.
      slot.definition = periodicDefinition(descriptor.sampleId);
      slot.resolved = true;
      if (slot.definition) {
        const std::string& name = slot.definition->name;
        slot.direct = plainTreeKey(name);
        for (std::size_t j = 0; j < i && slot.direct; ++j)
          if (const PeriodicDefinition* before = mPeriodicSlots[j].definition)
            slot.direct = !writesKey(before->name, name);
      }
    }
    const PeriodicDefinition* definition =
        slot.definition ? slot.definition : descriptorDefinition(descriptor);
    if (!definition) continue;
    double v = 0.0;
    const PeriodicValue outcome = decodePeriodicValue(*definition, descriptor, data, size, view,
                                                      rule, v);
    if (outcome == PeriodicValue::Dropped) continue;
    if (outcome == PeriodicValue::ToApp) {
      appendedOnly = false;
      continue;
    }
    if (slot.direct) {
      pt::ptree& node = row.push_back(*definition->treeChild)->second;
      if (definition->precision < 1) {
        Holvine::writeTreeNumber(v, node.data());
      } else {
        writeFixed(v, std::min(definition->precision, kMaxPrecision), node.data());
      }
      if (definition->isTime) timeNode = &node;
    } else {
      appendedOnly = false;
      setPlainValue(view, *definition, v);
    }
    if (definition->isTime) time = v;
  }

  if (appendedOnly) {
    row.push_back(mSampleTypeChild)->second.data() = "periodic";
  } else {
    view.setString("SampleType", "periodic");
  }
  if (const auto fixed = correctPeriodicTime(time)) {
    // Without a time value the sample has no "Time" yet when only values
    // were appended to it.
    if (timeNode) {
      Holvine::writeTreeNumber(*fixed, timeNode->data());
    } else if (!time && appendedOnly) {
      Holvine::writeTreeNumber(*fixed, row.push_back(mTimeChild)->second.data());
    } else {
      view.setDouble("Time", *fixed);
    }
  }

  auto samples = logNode.find("Samples");
  if (samples == logNode.not_found()) {
    checkAddArray("Samples");
    samples = logNode.find("Samples");
  }
  samples->second.push_back(mSampleChild)->second.swap(row);
}

void PMemExerciseParser::setPlainValue(LogContainer& sample, const PeriodicDefinition& definition,
                                       double value) {
  if (definition.precision < 1) {
    sample.setDouble(definition.name, value);
  } else {
    sample.setString(definition.name,
                     fixedText(value, std::min(definition.precision, kMaxPrecision)));
  }
}

PMemExerciseParser::PeriodicValue PMemExerciseParser::decodePeriodicValue(
    const PeriodicDefinition& definition, const PMEM::ParamDescriptor& descriptor,
    const unsigned char* data, unsigned size, LogContainer& sample,
    std::shared_ptr<LogContainer>& ruleContainer, double& value) {
  const std::string& name = definition.name;
  if (definition.type == ValueType::Unknown) return PeriodicValue::Dropped;
  if (descriptor.size != definition.width) {
    HLOG_DEBUG("PMem: Data type %s has invalid type/size (%s (%d), size should be %d)",
               name.c_str(), definition.typeName.c_str(), definition.width, descriptor.size);
    return PeriodicValue::Dropped;
  }
  if (std::uint32_t{descriptor.offset} + descriptor.size > size) {
    HLOG_ERROR(
        "[%s] PMemExerciseParser::%s: value %s at offset %d (%d bytes) lies beyond the "
        "record of %u bytes",
        mName.c_str(), "processPeriodic", name.c_str(), descriptor.offset, descriptor.size, size);
    return PeriodicValue::Dropped;
  }
  const double raw = readRaw(definition.type, data + descriptor.offset);
  if (!definition.hasValue) {
    HLOG_ERROR("[%s] PMemExerciseParser::%s: did not get value for %s", mName.c_str(),
               "processPeriodic", name.c_str());
    return PeriodicValue::Dropped;
  }
  if (definition.ignoreIf.present() && raw == definition.ignoreIf.get())
    return PeriodicValue::Dropped;
  double v = (raw + definition.offset) * definition.scale;
  if (definition.limitMin.present()) {
    const double limit = definition.limitMin.get();
    if (limit > v) {
      HLOG_ERROR(
          "[%s] PMemExerciseParser::%s: value %s is outside unit type min limit (actual: "
          "%f, limit: %f)",
          mName.c_str(), "processPeriodic", name.c_str(), v, limit);
      return PeriodicValue::Dropped;
    }
  }
  if (definition.limitMax.present()) {
    const double limit = definition.limitMax.get();
    if (v > limit) {
      HLOG_ERROR(
          "[%s] PMemExerciseParser::%s: value %s is outside unit type max limit (actual: "
          "%f, limit: %f)",
          mName.c_str(), "processPeriodic", name.c_str(), v, limit);
      return PeriodicValue::Dropped;
    }
  }
  if (definition.unit != Unit::None) v = Unit::Convert(definition.internal, definition.unit, v);
  if (!std::isfinite(v)) {
    // A float or double record field may hold no number; a tree could not
    // read such a value back.
    HLOG_ERROR("[%s] PMemExerciseParser::%s: value %s is not a finite number", mName.c_str(),
               "processPeriodic", name.c_str());
    return PeriodicValue::Dropped;
  }
  if (definition.saveMax) {
    const std::string& key = *definition.saveMax;
    const double m = mLog->hasProperty(key) ? mLog->getDouble(key) : v;
    mLog->setDouble(key, std::max(v, m));
  }

  if (definition.isRuleOutput) {
    const char digit = name[10];
    if (digit < '0' || digit > '9') {
      HLOG_ERROR("[%s] PMemExerciseParser::%s: possibly invalid rule name: %s", mName.c_str(),
                 "processPeriodic", name.c_str());
    } else if (digit < '1' || digit > '5') {
      HLOG_ERROR("[%s] PMemExerciseParser::%s: invalid rule slot: %s", mName.c_str(),
                 "processPeriodic", name.c_str());
      HLOG_ERROR("[%s] PMemExerciseParser::%s: possibly invalid rule name: %s", mName.c_str(),
                 "processPeriodic", name.c_str());
    } else {
      if (!ruleContainer) ruleContainer = LogContainerFactory::create(sample.getContainerType());
      LogContainer& rule = *ruleContainer;
      rule.clear();
      const AppData* app = mRuleSlots[static_cast<unsigned>(digit - '1')];
      if (!app || app->appNumber == 0) return PeriodicValue::Dropped;
      rule.setUint("AppNumber", app->appNumber);
      switch (app->format) {
        case 1:
        case -1:
        case -2:
          rule.setInt("Value", truncToInt(v));
          break;
        case 10:
          rule.setString("Value", fixedText(v / 10, 1));
          break;
        case 100:
          rule.setString("Value", fixedText(v / 100, 2));
          break;
        default:
          HLOG_ERROR("[%s] PMemExerciseParser::%s: ruleid %d unknown scaler: %d", mName.c_str(),
                     "processPeriodic", app->ruleId, static_cast<std::uint8_t>(app->format));
          rule.setInt("Value", truncToInt(v));
          break;
      }
      sample.setContainer("AppsData.AppData", &rule);
      return PeriodicValue::ToApp;
    }
  }
  value = v;
  return PeriodicValue::Plain;
}

}  // namespace Logging
