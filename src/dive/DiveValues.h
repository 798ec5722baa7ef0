// The plain value records that the dive computer classes exchange: the
// diver's personal text, dive and free-dive history, set point, tissue
// calculation setting, one alarm, the gas mixtures; the profile records of
// the older models (profile header, record lists, sample series); and the
// thin Varkel::DiveComputer facade over a model object. The model classes
// fill these from device memory and write them back; the records carry no
// logic beyond construction, copying and a few accessors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace Varkel {

// --- Profile records ----------------------------------------------------------

namespace DiveProfile {

// One gas of the mixture table (the device's 6-byte entry, widened).
struct MixtureEntry {
  std::uint32_t state = 0;      // index into the model's gas-state names
  std::uint32_t oxygen = 21;    // percent
  std::uint32_t helium = 0;     // percent
  std::uint32_t po2Limit = 14;  // tenths of a bar
  std::uint32_t spare = 0;      // the entry's trailing 16-bit field, not interpreted
};

// Eight mixtures followed by three diluents.
struct MixtureSet {
  static constexpr std::size_t kMixtures = 8;
  static constexpr std::size_t kDiluents = 3;
  std::array<MixtureEntry, kMixtures> mixtures{};
  std::array<MixtureEntry, kDiluents> diluents{};
};

// The header of one profile of the older models (filled by their profile
// reader): the gas table, every other field zero. A new header equals the
// library's one default header.
struct ProfileHeader {
  MixtureSet gases{};
};

// Records of the lists below; the list types own growable arrays of them.
struct StateRecord {
  std::uint32_t state = 0;
  std::uint32_t time = 0;  // seconds
};
struct GasRecord {
  std::uint32_t value = 0;  // taken from the profile's mixture table
  std::uint32_t time = 0;   // seconds
  std::uint32_t reserved[3] = {0, 0, 0};
};
struct AlarmRecord {
  std::uint32_t code = 0;
  std::uint32_t time = 0;  // seconds
};
struct BookMark {
  std::uint32_t time = 0;  // seconds
  std::uint32_t value = 0;
};
struct DeviceData {
  static constexpr std::size_t kSize = 267;
  std::array<std::uint8_t, kSize> bytes{};
};

// A growable list of fixed-size records. push_back leaves the list as it
// was when the allocation fails and reports nothing.
template <typename Record>
class RecordList {
 public:
  std::size_t size() const { return mRecords.size(); }
  // The record at index, or none beyond the end.
  std::optional<Record> at(std::size_t index) const {
    if (index >= mRecords.size()) return std::nullopt;
    return mRecords[index];
  }
  void push_back(const Record& record) {
    try {
      mRecords.push_back(record);
    } catch (const std::bad_alloc&) {
      // The vector is unchanged (strong guarantee of push_back).
    }
  }

 private:
  std::vector<Record> mRecords;
};

using StateRecordList = RecordList<StateRecord>;
using GasRecordList = RecordList<GasRecord>;
using AlarmRecordList = RecordList<AlarmRecord>;
using BookMarkList = RecordList<BookMark>;
using DeviceDataList = RecordList<DeviceData>;

}  // namespace DiveProfile

// One sample series of a profile: raw values and the factor that turns
// them into values.
class DiveParameter {
 public:
  explicit DiveParameter(double conversionFactor) : mFactor(conversionFactor) {}

  void setConversionFactor(double factor) { mFactor = factor; }
  // Seconds between samples; 0 is read as 1 by atTime.
  void setSampleRate(std::uint32_t rate) { mRate = rate; }
  void setActive(bool active) { mActive = active; }
  bool isActive() const { return mActive; }
  std::size_t size() const { return mSamples.size(); }
  // Empties the samples; factor, rate and flag stay.
  void clear() { mSamples.clear(); }
  void push_back(std::int32_t raw) { mSamples.push_back(raw); }

  // Raw times factor; 0.0 beyond the end.
  double at(std::size_t index) const;
  // The value at a time in seconds, interpolated linearly between the two
  // samples around it and held at the last one; 0.0 for an empty series.
  double atTime(std::uint32_t seconds) const;

 private:
  std::vector<std::int32_t> mSamples;
  double mFactor;
  bool mActive = false;
  std::uint32_t mRate = 1;
};

// --- Settings records and the facade --------------------------------------------

// The facade over one model object. It forwards each operation to the
// model, answering false when there is none or when the model throws; it
// clears the error code before each forwarded call. Nothing in the library
// creates one; hosts of the older dive-data code may.
class DiveComputer {
 public:
  struct PersonalInfo {
    static constexpr std::size_t kSize = 40;
    char text[kSize] = {};

    PersonalInfo() = default;
    // At most 39 characters of text up to its terminator, terminated; the
    // first 0xFF byte of the 40 (the device's fill) ends the text too. A
    // null text gives an empty one.
    explicit PersonalInfo(const char* source);
    // The same from device bytes (40 of them).
    static PersonalInfo fromDevice(const std::uint8_t* bytes);
    std::string str() const;
  };

  struct DiveHistory {
    double maxDepth = 0.0;            // centimetres (CSP models), metres (ACW)
    std::uint32_t totalDiveTime = 0;  // minutes (CSP), seconds (ACW)
    std::uint32_t numberOfDives = 0;
    std::uint64_t reserved1 = 0;
    std::uint64_t reserved2 = 0;
  };

  struct FreeDiveHistory {
    double deepestDepth = 0.0;      // metres
    std::uint32_t deepestTime = 0;  // seconds
    double longestDepth = 0.0;      // metres
    std::uint32_t longestTime = 0;  // seconds
    std::uint32_t totalTime = 0;
    std::uint32_t numberOfDives = 0;
  };

  struct SetPoint {
    std::uint32_t low = 0;   // tenths of a bar
    std::uint32_t high = 0;  // tenths of a bar
    bool switchLowEnabled = false;
    bool switchHighEnabled = false;
    std::uint32_t lowSwitchDepth = 0;   // centimetres
    std::uint32_t highSwitchDepth = 0;  // centimetres
  };

  struct TissueCalcSetting {
    std::int32_t personal = 0;   // -2 to +2 (the device stores it plus 2)
    std::uint32_t altitude = 0;  // 0, 1 or 2
  };

  struct AlarmData {
    bool enabled = false;
    std::uint32_t value = 0;  // centimetres or minutes, by alarm
  };

  // What a model object offers the facade. Every operation answers whether
  // it succeeded; it may throw, which the facade turns into false.
  class Model {
   public:
    virtual ~Model();
    virtual std::string deviceName() = 0;
    virtual bool getPersonalInfo(PersonalInfo& info) = 0;
    virtual bool writePersonalInfo(const PersonalInfo& info) = 0;
    virtual bool getDiveHistory(DiveHistory& history) = 0;
    virtual bool getFreeDiveHistory(FreeDiveHistory& history) = 0;
    virtual bool resetDiveHistory() = 0;
    virtual bool resetFreeDiveHistory() = 0;
    virtual bool resetDiveHistoryMaxDepth() = 0;
    virtual bool setDiveMode(std::uint32_t mode) = 0;
    virtual bool sleep() = 0;
    virtual bool getMixtures(DiveProfile::MixtureSet& set) = 0;
    virtual bool setMixtures(const DiveProfile::MixtureSet& set) = 0;
    virtual bool getAlarmData(std::uint32_t alarm, AlarmData& data) = 0;
    virtual bool setAlarmData(std::uint32_t alarm, const AlarmData& data) = 0;
    virtual bool getTissueCalcSetting(TissueCalcSetting& setting) = 0;
    virtual bool setTissueCalcSetting(const TissueCalcSetting& setting) = 0;
    virtual bool getSetPoint(SetPoint& setPoint) = 0;
    virtual bool setSetPoint(const SetPoint& setPoint) = 0;
    virtual bool readMemory(std::uint32_t address, std::uint8_t* buffer, std::uint32_t length) = 0;
    virtual bool writeMemory(std::uint32_t address, const std::uint8_t* data,
                             std::uint32_t length) = 0;
    virtual bool getProfile(std::uint32_t index, DiveProfile::ProfileHeader& header) = 0;
    virtual bool getProfileInfo(std::uint32_t& count) = 0;
    virtual bool getProfileTime(std::uint32_t index, std::uint32_t& time) = 0;
    virtual bool getDeviceInfo(std::string& info) = 0;
  };

  DiveComputer() = default;
  DiveComputer(std::unique_ptr<Model> model, std::uint32_t portNumber)
      : mModel(std::move(model)), mPortNumber(portNumber) {}

  bool getPersonalInfo(PersonalInfo& info);  // starts from an empty text
  bool writePersonalInfo(const PersonalInfo& info);
  bool getDiveHistory(DiveHistory& history);  // zeroes the record first
  bool getFreeDiveHistory(FreeDiveHistory& history);
  bool resetDiveHistory();
  bool resetFreeDiveHistory();
  bool resetDiveHistoryMaxDepth();
  bool setDiveMode(std::uint32_t mode);
  bool sleep();
  bool getMixtures(DiveProfile::MixtureSet& set);
  bool setMixtures(const DiveProfile::MixtureSet& set);
  bool getAlarmData(std::uint32_t alarm, AlarmData& data);
  bool setAlarmData(std::uint32_t alarm, const AlarmData& data);
  bool getTissueCalcSetting(TissueCalcSetting& setting);
  bool setTissueCalcSetting(const TissueCalcSetting& setting);
  bool getSetPoint(SetPoint& setPoint);
  bool setSetPoint(const SetPoint& setPoint);
  bool readMemory(std::uint32_t address, std::uint8_t* buffer, std::uint32_t length);
  bool writeMemory(std::uint32_t address, const std::uint8_t* data, std::uint32_t length);
  bool getProfile(std::uint32_t index, DiveProfile::ProfileHeader& header);
  bool getProfileInfo(std::uint32_t& count);
  bool getProfileTime(std::uint32_t index, std::uint32_t& time);
  bool getDeviceInfo(std::string& info);

  // The model's name, or empty without a model.
  std::string deviceName();
  bool isConnected() const { return mModel != nullptr; }
  std::uint32_t getError() const { return mError; }
  std::uint32_t portNumber() const { return mPortNumber; }

 private:
  template <typename Call>
  bool forward(Call&& call);

  std::unique_ptr<Model> mModel;
  std::uint32_t mError = 0;
  std::uint32_t mPortNumber = 0;
};

}  // namespace Varkel
