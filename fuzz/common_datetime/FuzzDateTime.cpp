// Date and time text from trees, logs and the web service: parsing must
// either fail cleanly or give records that convert back to text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "common/DateTime.h"

// Calls outside a try block must not throw at all, since an escaping exception ends the run; those
// inside may refuse the text with a standard exception.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  Date date{};
  TimeHMMSec full{};
  // Text that parses must survive a round trip: the written form parses again to the same date,
  // hour, minute and milliseconds.
  if (Util::StringToDateTime(text, date, full)) {
    std::string back;
    if (!Util::DateTimeToString(back, date, full)) std::abort();
    Date again{};
    TimeHMMSec againTime{};
    if (!Util::StringToDateTime(back, again, againTime)) std::abort();
    if (again.year != date.year || again.month != date.month || again.day != date.day ||
        againTime.hour != full.hour || againTime.minute != full.minute ||
        againTime.milliseconds != full.milliseconds)
      std::abort();
  }
  // These results are ignored; the calls only have to return for any text.
  TimeHMS hms{};
  Util::StringToDateTime(text, date, hms);
  TimeHM hm{};
  Util::StringToDateTime(text, date, hm);

  try {
    Util::TimeToString(Util::StringToTime(text), true);
  } catch (const std::exception&) {
  }
  try {
    Util::StringToDeviceDate(text);
  } catch (const std::exception&) {
  }
  // Five bytes split into 2 and 3; an input of one byte leaves the first text empty.
  const std::size_t half = size / 2;
  try {
    Util::DateOffset(text.substr(0, half), text.substr(half));
  } catch (const std::exception&) {
  }
  Util::ISO8601NonDashed(text);
  return 0;
}
