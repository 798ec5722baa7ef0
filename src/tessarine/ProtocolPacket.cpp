// The protocol packet's buffer handling and its hexadecimal rendering.
#include "tessarine/ProtocolPacket.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/Exceptions.h"

namespace Tessarine {

ProtocolPacket::ProtocolPacket() = default;

ProtocolPacket::ProtocolPacket(unsigned int size) { mBytes.reserve(size); }

ProtocolPacket::ProtocolPacket(const unsigned char* data, unsigned int length) {
  mBytes.reserve(length);
  if (length > 0) mBytes.assign(data, data + length);
}

ProtocolPacket::ProtocolPacket(const ProtocolPacket& other) : mReadPos(other.mReadPos) {
  mBytes.reserve(other.mBytes.capacity());
  mBytes.assign(other.mBytes.begin(), other.mBytes.end());
}

ProtocolPacket& ProtocolPacket::operator=(const ProtocolPacket& other) {
  if (this != &other) {
    std::vector<std::uint8_t> copy;
    copy.reserve(std::max(other.mBytes.capacity(), mBytes.capacity()));
    copy.assign(other.mBytes.begin(), other.mBytes.end());
    mBytes.swap(copy);
    mReadPos = other.mReadPos;
  }
  return *this;
}

void ProtocolPacket::ensureSize(unsigned int size) {
  if (size > mBytes.capacity()) mBytes.reserve(size);
}

void ProtocolPacket::put(unsigned char byte) { mBytes.push_back(byte); }

void ProtocolPacket::put(const unsigned char* data, unsigned int length) {
  if (length > 0) mBytes.insert(mBytes.end(), data, data + length);
}

unsigned char ProtocolPacket::get() {
  HOLVINE_ASSERT(hasData());
  return mBytes[mReadPos++];
}

unsigned char ProtocolPacket::peek() const {
  HOLVINE_ASSERT(hasData());
  return mBytes[mReadPos];
}

unsigned int ProtocolPacket::getData(unsigned char* buffer, unsigned int length) {
  const unsigned int count = std::min(length, getDataAvailable());
  if (count > 0) {
    std::memcpy(buffer, mBytes.data() + mReadPos, count);
    mReadPos += count;
  }
  return count;
}

unsigned char* ProtocolPacket::getDataPtr(unsigned int offset) {
  const std::uint64_t index = std::uint64_t{mReadPos} + offset;
  return index < mBytes.size() ? mBytes.data() + index : nullptr;
}

const unsigned char* ProtocolPacket::getDataPtr(unsigned int offset) const {
  const std::uint64_t index = std::uint64_t{mReadPos} + offset;
  return index < mBytes.size() ? mBytes.data() + index : nullptr;
}

void ProtocolPacket::reset() {
  mBytes.clear();
  mReadPos = 0;
}

void ProtocolPacket::removeTail(unsigned int count) {
  mBytes.resize(mBytes.size() - std::min<std::size_t>(count, mBytes.size()));
  mReadPos = std::min<std::uint32_t>(mReadPos, byteCount());
}

void ProtocolPacket::append(ProtocolPacket& other) {
  if (&other == this) {
    const std::vector<std::uint8_t> copy(mBytes);
    mBytes.insert(mBytes.end(), copy.begin(), copy.end());
    mReadPos = byteCount();
    return;
  }
  other.resetRead();
  mBytes.insert(mBytes.end(), other.mBytes.begin(), other.mBytes.end());
  other.mReadPos = other.byteCount();
}

std::string ProtocolPacket::dumpPacket(std::uint8_t headerLength) const {
  std::string text;
  if (headerLength != 0) text += "[";
  const std::size_t count = mBytes.size();
  char hex[8];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(hex, sizeof hex, "0x%02x", mBytes[i]);
    text += hex;
    if (headerLength != 0 && i == std::size_t{headerLength} - 1)
      text += "] [";
    else if (i + 1 < count)
      text += " ";
  }
  if (headerLength != 0) text += "]";
  return text;
}

}  // namespace Tessarine
