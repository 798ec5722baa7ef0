// ACW frames as the device sees them, built and read straight from the
// command table. Requests: 05 address-high address-low count; 06 address
// count data; 07 A5; 08 A5 and 09 A5; each followed by the XOR of its
// bytes; any other command is the single byte 00. Replies: 05 and 06 keep
// the address (06 carries no data), 07 A5 stands alone, and 08 and 09
// carry a length byte and that many data bytes without an address; each
// ends with the XOR of its bytes. Used by the emulator and by tests that
// build device replies, so neither checks the library's ACW layer against
// itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace AcwEmu {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kMarker = 0xA5;

inline std::uint8_t xorOf(const Bytes& bytes) {
  std::uint8_t sum = 0;
  for (const std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum ^ b);
  return sum;
}

// Appends the checksum (spoilt when bad is set).
inline Bytes sealed(Bytes bytes, bool bad = false) {
  std::uint8_t sum = xorOf(bytes);
  if (bad) sum = static_cast<std::uint8_t>(sum ^ 0xFF);
  bytes.push_back(sum);
  return bytes;
}

// Replies.
inline Bytes readReply(std::uint8_t command, std::uint16_t address, const Bytes& data,
                       bool bad = false) {
  Bytes b{command, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address),
          static_cast<std::uint8_t>(data.size())};
  b.insert(b.end(), data.begin(), data.end());
  return sealed(b, bad);
}
inline Bytes writeReply(std::uint16_t address, std::uint8_t count, bool bad = false) {
  return sealed(
      {6, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address), count}, bad);
}
inline Bytes enableReply(bool bad = false) { return sealed({7, kMarker}, bad); }
inline Bytes profileReply(std::uint8_t command, const Bytes& data, bool bad = false) {
  Bytes b{command, static_cast<std::uint8_t>(data.size())};
  b.insert(b.end(), data.begin(), data.end());
  return sealed(b, bad);
}

// One request as the device took it from the line.
struct Request {
  std::uint8_t command = 0;
  std::uint16_t address = 0;
  std::uint8_t count = 0;
  Bytes data;
  Bytes raw;  // every byte of the request, checksum included
};

// Cuts the requests off the front of stream. A byte that starts no
// request, and a request whose checksum does not match, is dropped
// (counted in dropped). What is left is the start of a request still
// arriving.
inline std::vector<Request> takeRequests(Bytes& stream, std::size_t* dropped = nullptr) {
  std::vector<Request> requests;
  std::size_t at = 0;
  while (at < stream.size()) {
    const std::uint8_t command = stream[at];
    std::size_t size = 0;
    switch (command) {
      case 5:
        size = 5;
        break;
      case 6:
        if (stream.size() - at < 4) break;
        size = 5 + stream[at + 3];
        break;
      case 7:
      case 8:
      case 9:
        size = 3;
        break;
      case 0:
        size = 1;
        break;
      default:
        size = 0;
        break;
    }
    if (size == 0 && command != 6) {  // no request starts here
      if (dropped) ++*dropped;
      ++at;
      continue;
    }
    if (size == 0 || stream.size() - at < size) break;
    Bytes raw(stream.begin() + static_cast<std::ptrdiff_t>(at),
              stream.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
    const Bytes body(raw.begin(), raw.end() - (command == 0 ? 0 : 1));
    if (command != 0 && xorOf(body) != raw.back()) {
      if (dropped) ++*dropped;
      continue;
    }
    Request request;
    request.command = command;
    request.raw = raw;
    if (command == 5 || command == 6) {
      request.address = static_cast<std::uint16_t>((raw[1] << 8) | raw[2]);
      request.count = raw[3];
      if (command == 6) request.data.assign(raw.begin() + 4, raw.end() - 1);
    }
    requests.push_back(std::move(request));
  }
  stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(at));
  return requests;
}

}  // namespace AcwEmu
