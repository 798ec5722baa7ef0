// Reading the ports' library settings.
#include "ports/PortSettings.h"

#include <cctype>

#include "core/Log.h"
#include "core/Settings.h"

namespace Tessarine {

std::optional<std::uint16_t> parseUsbId(const std::string& text) {
  std::size_t start = 0;
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    start = 2;
    base = 16;
  }
  if (start >= text.size() || text.size() - start > 6) return std::nullopt;
  unsigned long value = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    int digit;
    if (std::isdigit(c))
      digit = c - '0';
    else if (base == 16 && std::isxdigit(c))
      digit = std::tolower(c) - 'a' + 10;
    else
      return std::nullopt;
    value = value * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
  }
  if (value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::uint16_t makerVendorId() {
  const auto text =
      Holvine::Settings::getSettings().get_optional<std::string>(kMakerVendorIdSetting);
  if (!text) return kDefaultMakerVendorId;
  if (auto id = parseUsbId(*text)) return *id;
  HLOG_ERROR("%s: unusable value '%s', using 0x%04x", kMakerVendorIdSetting, text->c_str(),
             kDefaultMakerVendorId);
  return kDefaultMakerVendorId;
}

std::string networkServerAddress() {
  return Holvine::Settings::getSettings().get<std::string>(kServerAddressSetting,
                                                           kDefaultServerAddress);
}

}  // namespace Tessarine
