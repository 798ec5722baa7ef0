// The activity and swimming style vocabularies of the watches: small ids
// on the device side, names in trees and service JSON. Each user builds
// its own instance; a const instance may be shared between threads.
#pragma once

#include <map>
#include <string>

namespace Sports {

class SportType {
 public:
  SportType();

  // The id of the activity with exactly this name (case matters); 1 when
  // the name is unknown.
  int getActivityIdByStr(const std::string& name) const;
  // The first name in name order with this id; for an unknown id the first
  // name of all ("Adventure Racing"). Valid while the object lives.
  const std::string& getActivityStrById(int id) const;

  // As above for swimming styles; unknown names give 1, unknown ids
  // "Backstroke".
  int getSwimmingIdByStr(const std::string& name) const;
  const std::string& getSwimmingStrById(int id) const;

 private:
  std::map<std::string, int> mActivities;
  std::map<std::string, int> mSwimmingStyles;
};

}  // namespace Sports
