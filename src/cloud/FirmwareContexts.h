// The firmware download activities of the direct client: the newest
// firmware version of the device tree's "device.model" and
// "device.version.hardware" (the "hardware" rules), the firmware
// description (the "firmware" rules) and the image into the caller's
// buffer; each step alone, or the three in turn (FirmwareServiceContext).
//
// The version answer's "hardware.firmware.uri" is the image's address: a
// web address (starting "http://" or "https://") or a name ending in ".zip"
// is fetched as it is (the description step then
// makes no request), any other text is asked as description id, and an
// empty one ends the activity with status 417 and no request.
//
// Status (mStatus): 200 when the step (or the whole download) succeeded;
// 400 without the device fields (no request); 401 as it came; 417 for any
// other failure, an answer that does not convert included. The steps
// return the service's code, which picks the next step.
#pragma once

#include <string>

#include "web/StateMachine.h"

namespace Ombrel {

// Whether a firmware address names the image itself rather than its
// description: an http(s) address, or a name ending in ".zip". An id that
// merely holds "http" somewhere is a description id.
bool isFirmwareImageAddress(const std::string& address);

class GetFirmwareVersion : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "GetFirmwareVersion";
  std::string getID() const override { return ID; }
  ReturnCode run(StateMachine::DataPtr data) override;
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string& a,
                      const std::string& b) override;
};

class GetFirmwareInfo : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "GetFirmwareInfo";
  std::string getID() const override { return ID; }
  ReturnCode run(StateMachine::DataPtr data) override;
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string& a,
                      const std::string& b) override;
};

class DownloadFirmwareImage : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "DownloadFirmwareImage";
  std::string getID() const override { return ID; }
  ReturnCode run(StateMachine::DataPtr data) override;
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string& a,
                      const std::string& b) override;
};

class FirmwareVersionServiceContext
    : public StateMachine::Activity<FirmwareVersionServiceContext> {
 public:
  static constexpr const char* ID = "FirmwareVersionServiceContext";
  std::string getID() const override { return ID; }
  void init() override;
};

class FirmwareInfoServiceContext : public StateMachine::Activity<FirmwareInfoServiceContext> {
 public:
  static constexpr const char* ID = "FirmwareInfoServiceContext";
  std::string getID() const override { return ID; }
  void init() override;
};

class FirmwareImageServiceContext : public StateMachine::Activity<FirmwareImageServiceContext> {
 public:
  static constexpr const char* ID = "FirmwareImageServiceContext";
  std::string getID() const override { return ID; }
  void init() override;
};

// Version, then description, then image.
class FirmwareServiceContext : public StateMachine::Activity<FirmwareServiceContext> {
 public:
  static constexpr const char* ID = "FirmwareServiceContext";
  std::string getID() const override { return ID; }
  void init() override;
};

}  // namespace Ombrel
