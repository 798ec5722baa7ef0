// Golden messages: small messages written byte by byte from the format's
// tables, each with the records the recording decoder must give for it
// (one "path=value" line per value). They are the decoder's table test and
// the seed corpus of its fuzz target.
#pragma once

#include <string>
#include <vector>

#include "MessageWriter.h"

namespace VexaTestKit {

struct Golden {
  std::string name;
  Bytes message;
  std::string expected;
};

const std::vector<Golden>& goldenMessages();

}  // namespace VexaTestKit
