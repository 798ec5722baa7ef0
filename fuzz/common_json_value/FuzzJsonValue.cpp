// JSON text to the library's JSON values: no input may crash the reader
// (deep nesting included), a failed read raises nothing, a value read
// must be written and read back unchanged, and the reading tried first
// must hand over the same parts as the general parser alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/Json.h"

namespace {

// Every part written out exactly (reals by their bits).
class Parts final : public Util::Json::Events {
 public:
  std::string text;
  bool null() override { return add("n"); }
  bool boolean(bool b) override { return add(b ? "t" : "f"); }
  bool integer(std::int64_t n) override { return add("i" + std::to_string(n)); }
  bool unsignedInteger(std::uint64_t n) override { return add("u" + std::to_string(n)); }
  bool real(double d) override {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return add("r" + std::to_string(bits));
  }
  bool string(std::string& s) override { return add("s" + std::to_string(s.size()) + ":" + s); }
  bool key(std::string& s) override { return add("k" + std::to_string(s.size()) + ":" + s); }
  bool startObject() override { return add("{"); }
  bool endObject() override { return add("}"); }
  bool startArray() override { return add("["); }
  bool endArray() override { return add("]"); }

 private:
  bool add(const std::string& part) {
    text += part;
    text += ' ';
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Parts fast, general;
  std::string fastError, generalError;
  if (Util::Json::readEvents(text, fast, &fastError) !=
          Util::Json::readEventsGeneral(text, general, &generalError) ||
      fast.text != general.text || fastError != generalError)
    std::abort();
  Util::Json::Value value;
  bool ok = false;
  try {
    ok = Util::Json::read(text, value);
  } catch (...) {
    std::abort();  // read reports failures, it never raises
  }
  if (!ok) return 0;
  const std::string written = Util::Json::write(value);
  Util::Json::Value again;
  if (!Util::Json::read(written, again)) std::abort();
  if (Util::Json::write(again) != written) std::abort();
  (void)Util::Json::writePretty(value);
  return 0;
}
