// The ephemeris file activity of the direct client: one request of the
// satellite ephemeris file (SGEE) named by the data's request text. The
// service offers no such file to this client: the endpoint answers 500
// without a request, so the activity ends with status 500 and no file.
#pragma once

#include <string>

#include "web/StateMachine.h"

namespace Ombrel {

// Status 200 with the file kept as the data's ephemeris text, 0 while a
// request waits, any other code as it came.
class GetSgeeFile : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "GetSgeeFile";
  std::string getID() const override { return ID; }
  ReturnCode run(StateMachine::DataPtr data) override;
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string& a,
                      const std::string& b) override;
};

class GetSgeeFileContext : public StateMachine::Activity<GetSgeeFileContext> {
 public:
  static constexpr const char* ID = "GetSgeeFileContext";
  ~GetSgeeFileContext() override;
  std::string getID() const override { return ID; }
  void init() override;
};

}  // namespace Ombrel
