// The timeline activities of the direct client: the upload of timeline
// samples (one request for all of them) and the download of the user's
// samples of one source and date range into device-form samples, both by
// the "timeline" rules of the service adapter "Kestrova".
#pragma once

#include <string>
#include <vector>

#include "web/StateMachine.h"

class ServiceAdapterFactory;

namespace Ombrel {

// Posts the "Samples" of the data's tree. Status 200 on success, 503 for
// an unavailable service, 417 otherwise; the step returns the code.
class PostTimeline : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "PostTimeline";
  // Reads the first path parts of the keys the "timeline" rules map; the
  // rules come from the adapters (which outlive the step).
  explicit PostTimeline(const ServiceAdapterFactory* adapters);
  std::string getID() const override { return ID; }
  ReturnCode run(StateMachine::DataPtr data) override;
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string& a,
                      const std::string& b) override;
  const std::vector<std::string>& schemaKeys() const { return mSchemaKeys; }

 private:
  const ServiceAdapterFactory* mAdapters;
  std::vector<std::string> mSchemaKeys;
};

class TimelinePostServiceContext : public StateMachine::Activity<TimelinePostServiceContext> {
 public:
  static constexpr const char* ID = "TimelinePostServiceContext";
  explicit TimelinePostServiceContext(const ServiceAdapterFactory* adapters) : mAdapters(adapters) {}
  std::string getID() const override { return ID; }
  void init() override;

 private:
  const ServiceAdapterFactory* mAdapters;
};

// Fetches the samples of the data tree's "Source", "StartDate" and
// "EndDate" into the data's response tree ("Samples.Sample").
class GetTimeline : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "GetTimeline";
  explicit GetTimeline(const ServiceAdapterFactory* adapters) : mAdapters(adapters) {}
  std::string getID() const override { return ID; }
  ReturnCode run(StateMachine::DataPtr data) override;
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string& a,
                      const std::string& b) override;

 private:
  const ServiceAdapterFactory* mAdapters;
};

class TimelineGetServiceContext : public StateMachine::Activity<TimelineGetServiceContext> {
 public:
  static constexpr const char* ID = "TimelineGetServiceContext";
  explicit TimelineGetServiceContext(const ServiceAdapterFactory* adapters) : mAdapters(adapters) {}
  std::string getID() const override { return ID; }
  void init() override;

 private:
  const ServiceAdapterFactory* mAdapters;
};

}  // namespace Ombrel
