// The HID seam over hidapi (hidraw backend). Location ids come from the
// platform layer, device strings are converted from wide text to UTF-8.
#include <hidapi.h>

#include <climits>
#include <cwchar>

#include "core/WideText.h"
#include "platform/HidLocation.h"
#include "ports/HidBackend.h"

namespace Tessarine {
namespace {

// Counted in wide characters, whereas the limit below counts UTF-8 bytes, so a text that fits here
// may still be cut after conversion.
constexpr std::size_t kWideStringChars = 510;
constexpr std::size_t kMaxStringBytes = 255;

// UTF-8 of the wide text, cut to at most kMaxStringBytes at a character
// boundary.
std::string cutUtf8(const std::wstring& wide) {
  std::string text = Util::wideToUtf8(wide);
  if (text.size() <= kMaxStringBytes) return text;
  // text[cut] is the first byte to be dropped. While it is a continuation byte (10xxxxxx), the cut
  // would split a character, so it moves back. With a three-byte character at indexes 253 to 255,
  // cut goes from 255 to 253 and the whole character is dropped.
  std::size_t cut = kMaxStringBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

// Owns the opened hidapi handle it is given and closes it on destruction, so the handle must not
// be closed elsewhere.
class HidapiDevice : public HidDevice {
 public:
  explicit HidapiDevice(hid_device* device) : mDevice(device) {}
  ~HidapiDevice() override { hid_close(mDevice); }

  int read(std::uint8_t* data, std::size_t length, int timeoutMs) override {
    return hid_read_timeout(mDevice, data, length, timeoutMs);
  }
  int write(const std::uint8_t* data, std::size_t length) override {
    return hid_write(mDevice, data, length);
  }
  bool manufacturer(std::string& out) override { return text(&hid_get_manufacturer_string, out); }
  bool product(std::string& out) override { return text(&hid_get_product_string, out); }
  bool serialNumber(std::string& out) override { return text(&hid_get_serial_number_string, out); }

 private:
  using StringGetter = int (*)(hid_device*, wchar_t*, size_t);
  // Common path of the three string requests, which differ only in the hidapi getter passed in. On
  // failure out keeps its old value.
  bool text(StringGetter getter, std::string& out) {
    wchar_t buffer[kWideStringChars + 1] = {};
    if (getter(mDevice, buffer, kWideStringChars) < 0) return false;
    // The buffer has one element more than the getter is told of, so this terminator is in bounds
    // even when the getter filled all 510.
    buffer[kWideStringChars] = L'\0';
    out = cutUtf8(std::wstring(buffer, wcsnlen(buffer, kWideStringChars)));
    return true;
  }
  hid_device* mDevice;
};

class HidapiBackend : public HidBackend {
 public:
  std::vector<HidDeviceRecord> enumerate() override {
    std::vector<HidDeviceRecord> records;
    // Zero for both ids matches every vendor and product.
    hid_device_info* all = hid_enumerate(0, 0);
    for (hid_device_info* d = all; d; d = d->next) {
      HidDeviceRecord record;
      record.path = d->path ? d->path : "";
      record.vendorId = d->vendor_id;
      record.productId = d->product_id;
      // The location lookup needs a path; a record without one is still listed, with no location
      // id.
      if (!record.path.empty()) record.locationId = Platform::hidLocationId(record.path);
      records.push_back(std::move(record));
    }
    // The paths were copied into the records above, so the list can be released. An empty
    // enumeration gives a null list, which skips the loop and is accepted here.
    hid_free_enumeration(all);
    return records;
  }

  std::unique_ptr<HidDevice> open(const std::string& path) override {
    hid_device* device = hid_open_path(path.c_str());
    if (!device) return nullptr;
    return std::make_unique<HidapiDevice>(device);
  }
};

}  // namespace

std::unique_ptr<HidBackend> createHidapiBackend() { return std::make_unique<HidapiBackend>(); }

}  // namespace Tessarine
