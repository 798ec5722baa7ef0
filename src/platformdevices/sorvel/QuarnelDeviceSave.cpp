// The first GPS watch's write sequence: sport modes, the rule store, the
// training program and satellite data, each a raw write of persistent
// memory and its finalize, and the device save that writes them in order
// once every image is built.
#include <optional>
#include <vector>

#include "core/Log.h"
#include "customformats/QuarnelCustomModeConverter.h"
#include "customformats/QuarnelRulesConverter.h"
#include "customformats/QuarnelTrainingProgram.h"
#include "platformdevices/sorvel/QuarnelDevice.h"
#include "tasks/NspAppTasks.h"

namespace pt = boost::property_tree;
namespace Q = Tessarine::Quarnel;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The rule store converter with the watch's write: the raw write of the
// image and its finalize at the store's place.
class WatchRules : public Q::QuarnelRulesConverter {
 public:
  // The device goes to the base converter and is also kept here, because writeImage runs its tasks
  // on it. It is not owned and has to outlive this object.
  explicit WatchRules(QuarnelDevice* device) : QuarnelRulesConverter(device), mDevice(device) {}

  // Builds the image without writing it; false when it cannot be built.
  bool build(const pt::ptree& rules) {
    // A size of zero counts as unknown. There is then no buffer to build in, so the build stops
    // before mImage is touched.
    const std::uint32_t size = getRuleStoreSize();
    if (size == 0) {
      HLOG_ERROR("saveRuleTreeToDevice: rule store size unknown");
      return false;
    }
    // The buffer covers the whole store and starts as zeros, while mLength is the length that
    // write() sends later.
    mImage.assign(size, 0);
    return saveRuleTreeToDevice(rules, mImage.data(), mLength, false);
  }
  // Needs an earlier build() that returned true; before that mImage is empty and mLength is 0.
  bool write() { return writeImage(getRuleStoreLocation(), mImage.data(), mLength); }

 protected:
  // Both tasks' failures are reduced to false, so the task's own result is found in the log and
  // not in what the callers return.
  bool writeImage(std::uint32_t address, const std::uint8_t* image,
                  std::uint32_t length) override {
    Task::NSP::NspTaskWritePmemRaw write(address, image, length, mDevice);
    DeviceResult result = mDevice->run(write);
    if (result != DeviceResult::OK) {
      HLOG_ERROR("saveRules: Error in write: %s", Task::DeviceTask::taskResultStr(write.getResult()));
      return false;
    }
    // The finalize names the same address as the raw write and follows it only on success, so an
    // area whose write failed is not finalized.
    Task::NSP::NspTaskWritePmemRawFinalize finalize(address, mDevice);
    result = mDevice->run(finalize);
    if (result != DeviceResult::OK) {
      HLOG_ERROR("saveRules:Error: %s", Task::DeviceTask::taskResultStr(finalize.getResult()));
      return false;
    }
    return true;
  }

 private:
  QuarnelDevice* mDevice;
  Bytes mImage;
  std::uint32_t mLength = 0;
};

}  // namespace

// Shared road for sport modes, training program and satellite data: a raw write, then the finalize
// at the same address. The result of the first task that fails is returned unchanged. The
// operation text is used for the log lines, and succeeded merely turns on the closing debug line;
// it has no effect on the write.
DeviceResult QuarnelDevice::writePmemArea(const char* operation, std::uint32_t address,
                                          const std::uint8_t* data, std::uint32_t length,
                                          bool succeeded) {
  const std::string name = getClassName();
  Task::NSP::NspTaskWritePmemRaw write(address, data, length, this);
  DeviceResult result = run(write);
  if (result != DeviceResult::OK) {
    HLOG_ERROR("%s::%s: write failed: %s", name.c_str(), operation,
               Task::DeviceTask::taskResultStr(write.getResult()));
    return result;
  }
  Task::NSP::NspTaskWritePmemRawFinalize finalize(address, this);
  result = run(finalize);
  if (result != DeviceResult::OK) {
    HLOG_ERROR("%s::%s: finalize failed: %s", name.c_str(), operation,
               Task::DeviceTask::taskResultStr(finalize.getResult()));
    return result;
  }
  if (succeeded) HLOG_DEBUG("%s::%s: succeeded", name.c_str(), operation);
  return DeviceResult::OK;
}

namespace {

// The sport mode image of the tree, or the result that refuses it.
DeviceResult customModeImage(QuarnelDevice* device, const pt::ptree& tree, Bytes& image) {
  Q::QuarnelCustomModeConverter converter(device, "");
  if (!converter.convertTreeToDevice(tree)) return DeviceResult::ERROR;
  // An image of exactly kCustomModeLimit bytes still passes; one byte more is refused before
  // anything is copied out.
  if (converter.imageLength() > QuarnelDevice::kCustomModeLimit) {
    HLOG_ERROR("%s::saveCustomModes: too long exercise config %d bytes, max %d bytes",
               device->getClassName().c_str(), static_cast<int>(converter.imageLength()),
               static_cast<int>(QuarnelDevice::kCustomModeLimit));
    return DeviceResult::ERROR;
  }
  // The bytes are copied because the converter is local to this function, while doSaveDevice
  // writes the image much later.
  image.assign(converter.image(), converter.image() + converter.imageLength());
  return DeviceResult::OK;
}

// The location travels with the bytes because the program itself decides where it goes, unlike the
// sport modes with their fixed kCustomModeAddress.
struct TrainingImage {
  std::uint32_t location = 0;
  Bytes bytes;
};

DeviceResult trainingImage(QuarnelDevice* device, const pt::ptree& tree, TrainingImage& image) {
  const QuarnelTrainingProgram program(tree);
  if (!program.isValid() || !program.image()) {
    HLOG_ERROR("%s::saveTrainingProgram: invalid training program contents",
               device->getClassName().c_str());
    return DeviceResult::NOT_VALID_DATA;
  }
  // An empty program is still written, cut down to its header, instead of being skipped; any other
  // program is sent with its full image size.
  const std::uint32_t length =
      program.isEmpty() ? QuarnelTrainingProgram::headerSize() : program.imageSize();
  image.location = program.location();
  image.bytes.assign(program.image(), program.image() + length);
  return DeviceResult::OK;
}

}  // namespace

// Builds and writes in one go. doSaveDevice uses the same two helpers directly, because there all
// the builds have to come before the first write.
DeviceResult QuarnelDevice::saveCustomModes(const pt::ptree& tree) {
  return reported([&] {
    Bytes image;
    const DeviceResult built = customModeImage(this, tree, image);
    if (built != DeviceResult::OK) return built;
    return writeCustomModeImage(image.data(), static_cast<std::uint32_t>(image.size()));
  });
}

// A step of its own so that a watch class can bring another write sequence, as the 1.8 class does;
// saveCustomModes and doSaveDevice both go through it.
DeviceResult QuarnelDevice::writeCustomModeImage(const std::uint8_t* image, std::uint32_t length) {
  return writePmemArea("saveCustomModes", kCustomModeAddress, image, length, true);
}

// Where a class answers false, saveRules and doSaveDevice call skipRules and build no rule image.
bool QuarnelDevice::hasRuleStore() const { return true; }

DeviceResult QuarnelDevice::skipRules() { return DeviceResult::OK; }

DeviceResult QuarnelDevice::saveRules(const pt::ptree& rules) {
  return reported([&] {
    if (!hasRuleStore()) return skipRules();
    WatchRules converter(this);
    // The write is not tried after a failed build. Either failure comes back as NOT_VALID_DATA,
    // even when the cause was a failed transfer.
    if (!converter.build(rules) || !converter.write()) return DeviceResult::NOT_VALID_DATA;
    HLOG_DEBUG("QuarnelDevice::saveRules: Validation ok, saving rule list done.");
    return DeviceResult::OK;
  });
}

DeviceResult QuarnelDevice::saveTrainingProgram(const pt::ptree& tree) {
  return reported([&] {
    TrainingImage image;
    const DeviceResult built = trainingImage(this, tree, image);
    if (built != DeviceResult::OK) return built;
    return writePmemArea("saveTrainingProgram", image.location, image.bytes.data(),
                         static_cast<std::uint32_t>(image.bytes.size()), false);
  });
}

DeviceResult QuarnelDevice::updateSgee(const std::uint8_t* data, std::uint32_t length) {
  return reported([&] { return doUpdateSgee(data, length); });
}

DeviceResult QuarnelDevice::doUpdateSgee(const std::uint8_t* data, std::uint32_t length) {
  {
    // Exactly kSgeeLimit bytes are accepted, and so is a null pointer with length 0; a null
    // pointer with any other length is refused.
    if (length > kSgeeLimit || (!data && length > 0)) {
      HLOG_ERROR("%s::updateSgee: %u bytes of satellite data, at most %u fit; nothing written",
                 getClassName().c_str(), length, kSgeeLimit);
      return DeviceResult::NOT_VALID_DATA;
    }
    return writePmemArea("updateSgee", kSgeeAddress, data, length, true);
  }
}

DeviceResult QuarnelDevice::doSaveDevice() {
  // ruleTree below refers into this copy, so the copy has to stay alive and unchanged until the
  // rules are built.
  const pt::ptree tree = mDeviceTree;
  // Every image first, so a tree that cannot be written sends nothing.
  std::optional<Bytes> modes;
  // An optional left empty means that the tree has no such section. That is no error: the write
  // phase passes over it.
  if (tree.get_child_optional("custom_modes")) {
    modes.emplace();
    const DeviceResult built = customModeImage(this, tree, *modes);
    if (built != DeviceResult::OK) return built;
  }
  std::optional<WatchRules> rules;
  const auto ruleTree = tree.get_child_optional("rules");
  // With rules in the tree but no store on the watch, the optional stays empty and the write phase
  // takes the skipRules branch.
  if (ruleTree && hasRuleStore()) {
    rules.emplace(this);
    if (!rules->build(*ruleTree)) return DeviceResult::NOT_VALID_DATA;
  }
  std::optional<TrainingImage> training;
  // Both the option and the plans are needed, and without either the program is silently left out.
  // The whole tree is handed over, not the plans child.
  if (hasOption("trainingprogram") && tree.get_child_optional("zml.Plans")) {
    training.emplace();
    const DeviceResult built = trainingImage(this, tree, *training);
    if (built != DeviceResult::OK) return built;
  }

  // From here on the watch is changed. The first failure ends the save and nothing is rolled back:
  // if the sport modes fail, the new settings have already been sent and the rules and training
  // program are not tried.
  if (tree.get_child_optional("settings")) {
    const DeviceResult saved = doSaveSettings(tree);
    if (saved != DeviceResult::OK) return saved;
  } else {
    HLOG_DEBUG(
        "QuarnelDevice: saveDevice: Not saving settings to device because they are not "
        "available.");
  }
  if (modes) {
    const DeviceResult saved =
        writeCustomModeImage(modes->data(), static_cast<std::uint32_t>(modes->size()));
    if (saved != DeviceResult::OK) return saved;
  } else {
    HLOG_INFO(
        "QuarnelDevice: saveDevice: Not saving custom modes to device because they are not "
        "available (no changes in Kestrova)");
  }
  if (rules) {
    if (!rules->write()) return DeviceResult::NOT_VALID_DATA;
    HLOG_DEBUG("QuarnelDevice::saveRules: Validation ok, saving rule list done.");
  } else if (ruleTree) {
    // The result is not looked at, so unsupported rules do not keep the training program from
    // being written.
    skipRules();
  } else {
    HLOG_INFO(
        "QuarnelDevice: saveDevice: Not saving rules to device because they are not available "
        "(no changes in Kestrova)");
  }
  if (training)
    return writePmemArea("saveTrainingProgram", training->location, training->bytes.data(),
                         static_cast<std::uint32_t>(training->bytes.size()), false);
  return DeviceResult::OK;
}
