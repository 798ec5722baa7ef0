// The single-exchange NSP tasks that identify a device and manage its
// session, clock, power state and battery: one request and one reply each,
// run by the single exchange of Task::NspTask. Results are read by the
// creator after runTask returned OK. Every reply field is checked against
// the reply's data size before it is read; a reply too short for what it
// must carry ends the task with PROTOCOL_ERROR.
#pragma once

#include <array>
#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <cstdint>

#include "device/NspExtendedDeviceInfo.h"
#include "tasks/NspTask.h"

namespace Task::NSP {

// Bounds of the largest data length per request a device may report: a
// memory request adds 8 bytes of address and count to its data and must
// fit the 1044-byte data area; the path and settings requests take 14
// bytes of their own from it, so a smaller value leaves no room for data.
constexpr std::uint32_t kMaxPacketSizeLimit = kNspMaxDataSize - 8;
constexpr std::uint32_t kMinUsableMaxPacketSize = 15;
// What a device gets that reports nonsense (or only the basic reply).
constexpr std::uint32_t kFallbackMaxPacketSize = 1024;

// A reported largest data length made safe to use: values above the limit
// are clamped to it, values below the usable minimum replaced by the
// fallback; both are logged.
std::uint32_t validatedMaxPacketSize(std::uint32_t reported);

// Identifies the device: sends the library's own version, takes the basic
// (40-byte) or extended (48-byte) identity reply and the connection id the
// reply carries, which the host stamps on every later request.
class QueryDevice : public NspTask {
 public:
  explicit QueryDevice(EndDevice* device);
  const char* getName() const override;
  void preparePacket(NspPacket& packet) override;
  bool processResponsePacket(NspPacket& packet) override;

  // The record; boot loader 0.0.0 and 1024 bytes after a basic reply. Its
  // maxPacketSize has been validated.
  const NspExtendedDeviceInfo& getInfo() const { return mInfo; }
  std::uint16_t getConnectionId() const { return mConnectionId; }

 private:
  NspExtendedDeviceInfo mInfo;
  std::uint16_t mConnectionId = 0;
};

// Is the device there: sub-id 2 out, sub-id 3 back.
class IsAlive : public NspTask {
 public:
  explicit IsAlive(EndDevice* device);
  const char* getName() const override;
  void preparePacket(NspPacket& packet) override;
  bool processResponsePacket(NspPacket& packet) override;
};

// Sends the first eight bytes of a 16-byte login code.
class Login : public NspCommandTask {
 public:
  static constexpr unsigned int kCodeSize = 16;
  static constexpr unsigned int kSentSize = 8;
  // code: 16 readable bytes, copied.
  Login(const std::uint8_t* code, EndDevice* device);
  const char* getName() const override;
  void preparePacket(NspPacket& packet) override;

 private:
  std::array<std::uint8_t, kCodeSize> mCode;
};

class Logout : public NspCommandTask {
 public:
  explicit Logout(EndDevice* device);
  const char* getName() const override;
};

// Hours, minutes and seconds × 1000 of a time of day; fractions of a
// second are dropped.
class SetTime : public NspCommandTask {
 public:
  SetTime(const boost::posix_time::time_duration& time, EndDevice* device);
  const char* getName() const override;
  void preparePacket(NspPacket& packet) override;

 private:
  boost::posix_time::time_duration mTime;
};

class GetTime : public NspCommandTask {
 public:
  explicit GetTime(EndDevice* device);
  const char* getName() const override;
  bool processResponsePacket(NspPacket& packet) override;
  // 0 until a reply is accepted; whole seconds.
  const boost::posix_time::time_duration& getTime() const { return mTime; }

 private:
  boost::posix_time::time_duration mTime{0, 0, 0};
};

class SetDate : public NspCommandTask {
 public:
  SetDate(const boost::gregorian::date& date, EndDevice* device);
  const char* getName() const override;
  void preparePacket(NspPacket& packet) override;

 private:
  boost::gregorian::date mDate;
};

// An impossible date in the reply throws the date library's range error
// out of runTask (the task is still ended).
class GetDate : public NspCommandTask {
 public:
  explicit GetDate(EndDevice* device);
  const char* getName() const override;
  bool processResponsePacket(NspPacket& packet) override;
  // Not a date until a reply is accepted.
  const boost::gregorian::date& getDate() const { return mDate; }

 private:
  boost::gregorian::date mDate{boost::gregorian::not_a_date_time};
};

// Keeps the first four data bytes of the acknowledged reply (byte 1 is
// the level in percent).
class GetBatteryStatus : public NspCommandTask {
 public:
  static constexpr unsigned int kStatusSize = 4;
  explicit GetBatteryStatus(EndDevice* device);
  const char* getName() const override;
  bool processResponsePacket(NspPacket& packet) override;
  const std::array<std::uint8_t, kStatusSize>& getData() const { return mData; }

 private:
  std::array<std::uint8_t, kStatusSize> mData{};
};

// An application status request of the caller's message; keeps the first
// eight data bytes of the acknowledged reply as two 32-bit words.
class AppStatus : public NspCommandTask {
 public:
  static constexpr unsigned int kStatusSize = 8;
  AppStatus(NspMsgId msgId, NspMsgSubId subId, EndDevice* device);
  const char* getName() const override;
  bool processResponsePacket(NspPacket& packet) override;
  const std::array<std::uint8_t, kStatusSize>& getData() const { return mData; }
  // Word 0 (data bytes 0..3) or 1 (bytes 4..7).
  std::uint32_t getWord(unsigned int index) const;

 private:
  std::array<std::uint8_t, kStatusSize> mData{};
};

class SystemReset : public NspCommandTask {
 public:
  explicit SystemReset(EndDevice* device);
  const char* getName() const override;
};

class SystemUpdateMode : public NspCommandTask {
 public:
  explicit SystemUpdateMode(EndDevice* device);
  const char* getName() const override;
};

}  // namespace Task::NSP
