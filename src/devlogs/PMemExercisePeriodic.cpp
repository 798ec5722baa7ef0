// Periodic records of an exercise log: each value cut out of the record by
// the current descriptors, decoded by its periodic sample definition in
// the log options (type, scale, offset, limits, no-value code, unit) into
// the internal unit; rule outputs go to their app; the time counter's
// wraps are corrected. Each definition is read from the options once per
// log, so a long exercise never searches the option tree per value.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "core/Log.h"
#include "devlogs/PMemExerciseParser.h"
#include "devlogs/PMemPeriodicDefinition.h"

namespace Logging {

namespace pt = boost::property_tree;
using Holvine::LogContainer;
using Holvine::LogContainerFactory;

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

std::string fixedText(double value, int precision) {
  std::ostringstream out;
  out.setf(std::ios::fixed, std::ios::floatfield);
  out.precision(precision);
  out << value;
  return out.str();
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
  definition->isTime = definition->name == "Time";
  definition->isRuleOutput =
      definition->name.size() == 11 && definition->name.find("RuleOutput") != std::string::npos;
  return mPeriodicDefinitions.emplace(id, std::move(definition)).first->second.get();
}

void PMemExerciseParser::processPeriodic(const unsigned char* data, unsigned size) {
  if (mParamDescriptors.empty()) return;
  if (size == 0) {
    HLOG_ERROR("[%s] PMemExerciseParser::%s: size == 0", mName.c_str(), "processPeriodic");
    return;
  }
  const auto sample = LogContainerFactory::create(mLog->getContainerType());
  if (!sample) return;
  std::shared_ptr<LogContainer> rule;  // made for the first rule output of the record
  boost::optional<double> time;
  for (const PMEM::ParamDescriptor& descriptor : mParamDescriptors)
    processPeriodicValue(descriptor, data, size, *sample, rule, time);
  sample->setString("SampleType", "periodic");

  if (time) {
    const double t = *time;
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
      const double fixed = wraps * kTimeWrapSeconds + t;
      sample->setDouble("Time", fixed);
      HLOG_TRACE(
          "[%s] PMemExerciseParser::%s: Fixed periodic timestamp overflow from %f to %f, %d "
          "overflows so far",
          mName.c_str(), "processPeriodic", t, fixed, wraps);
      mTimestampOverflow = true;
      time = fixed;
    }
    mLastPeriodicTime = *time;
  } else {
    // A record without a time value is not a wrap of the counter: it stands
    // at the time of the record before it, and the wrap count stays.
    sample->setDouble("Time", mLastPeriodicTime);
    HLOG_DEBUG("[%s] PMemExerciseParser::%s: periodic record without Time, kept at %f",
               mName.c_str(), "processPeriodic", mLastPeriodicTime);
  }
  checkAddArray("Samples");
  Holvine::appendMoved(*mLog->getArray("Samples"), *sample, "Sample");
}

void PMemExerciseParser::processPeriodicValue(const PMEM::ParamDescriptor& descriptor,
                                              const unsigned char* data, unsigned size,
                                              LogContainer& sample,
                                              std::shared_ptr<LogContainer>& ruleContainer,
                                              boost::optional<double>& time) {
  const PeriodicDefinition* definition = periodicDefinition(descriptor.sampleId);
  if (!definition) {
    HLOG_ERROR("[%s] PMemExerciseParser::%s: no descriptor found for data id %d", mName.c_str(),
               "processPeriodic", descriptor.sampleId);
    return;
  }
  const std::string& name = definition->name;
  if (definition->type == ValueType::Unknown) return;
  if (descriptor.size != definition->width) {
    HLOG_DEBUG("PMem: Data type %s has invalid type/size (%s (%d), size should be %d)",
               name.c_str(), definition->typeName.c_str(), definition->width, descriptor.size);
    return;
  }
  if (std::uint32_t{descriptor.offset} + descriptor.size > size) {
    HLOG_ERROR(
        "[%s] PMemExerciseParser::%s: value %s at offset %d (%d bytes) lies beyond the "
        "record of %u bytes",
        mName.c_str(), "processPeriodic", name.c_str(), descriptor.offset, descriptor.size, size);
    return;
  }
  const double raw = readRaw(definition->type, data + descriptor.offset);
  if (!definition->hasValue) {
    HLOG_ERROR("[%s] PMemExerciseParser::%s: did not get value for %s", mName.c_str(),
               "processPeriodic", name.c_str());
    return;
  }
  if (definition->ignoreIf.present() && raw == definition->ignoreIf.get()) return;
  double v = (raw + definition->offset) * definition->scale;
  if (definition->limitMin.present()) {
    const double limit = definition->limitMin.get();
    if (limit > v) {
      HLOG_ERROR(
          "[%s] PMemExerciseParser::%s: value %s is outside unit type min limit (actual: "
          "%f, limit: %f)",
          mName.c_str(), "processPeriodic", name.c_str(), v, limit);
      return;
    }
  }
  if (definition->limitMax.present()) {
    const double limit = definition->limitMax.get();
    if (v > limit) {
      HLOG_ERROR(
          "[%s] PMemExerciseParser::%s: value %s is outside unit type max limit (actual: "
          "%f, limit: %f)",
          mName.c_str(), "processPeriodic", name.c_str(), v, limit);
      return;
    }
  }
  if (definition->unit != Unit::None) v = Unit::Convert(definition->internal, definition->unit, v);
  if (!std::isfinite(v)) {
    // A float or double record field may hold no number; a tree could not
    // read such a value back.
    HLOG_ERROR("[%s] PMemExerciseParser::%s: value %s is not a finite number", mName.c_str(),
               "processPeriodic", name.c_str());
    return;
  }
  if (definition->saveMax) {
    const std::string& key = *definition->saveMax;
    const double m = mLog->hasProperty(key) ? mLog->getDouble(key) : v;
    mLog->setDouble(key, std::max(v, m));
  }

  bool plain = true;
  if (definition->isRuleOutput) {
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
      plain = false;
      if (!ruleContainer) ruleContainer = LogContainerFactory::create(sample.getContainerType());
      LogContainer& rule = *ruleContainer;
      rule.clear();
      const AppData* app = mRuleSlots[static_cast<unsigned>(digit - '1')];
      if (!app || app->appNumber == 0) return;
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
    }
  }
  if (!plain) return;
  if (definition->precision < 1) {
    sample.setDouble(name, v);
  } else {
    sample.setString(name, fixedText(v, std::min(definition->precision, kMaxPrecision)));
  }
  if (definition->isTime) time = v;
}

}  // namespace Logging
