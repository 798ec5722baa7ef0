// Mutated PMEM log-area images fed to the slice and data iterators, and to
// the writer over a writable copy: every walk must end by itself, within
// the bounds that the area's size sets, and nothing may be read or written
// outside the image.
//
// Input: byte 0 holds flags (1 repair the RAT check byte, 2 addresses are
// stored from device address 0x1000, 4 close an open slice in RAM before
// walking, 8 also run the writer); byte 1 the RAT address (low 4 bits) and
// how far the area reaches past the image (high 4 bits); the rest is the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "devlogs/PMemImageStore.h"
#include "devlogs/PMemLogger.h"

namespace {

struct WritableStore {
  IPMem pmem;
  std::vector<std::uint8_t> bytes;
};

int writableRead(IPMem* pmem, void* buffer, std::uint32_t address, std::uint32_t length) {
  auto* store = static_cast<WritableStore*>(pmem->context);
  if (std::uint64_t{address} + length > store->bytes.size()) std::abort();
  if (length) std::memcpy(buffer, store->bytes.data() + address, length);
  return 0;
}

int writableWrite(IPMem* pmem, std::uint32_t address, const void* bytes, std::uint32_t length) {
  auto* store = static_cast<WritableStore*>(pmem->context);
  if (std::uint64_t{address} + length > store->bytes.size()) std::abort();
  std::memcpy(store->bytes.data() + address, bytes, length);
  return 0;
}

// Walks every slice and entry; aborts when a walk runs past what the area can hold.
void walkAll(PMemLogger& logger, bool fromFront) {
  PMemSliceIterator it{};
  if ((fromFront ? PMemLogger_Front(&logger, &it) : PMemLogger_Back(&logger, &it)) != 0) return;
  const std::uint64_t maxSlices = std::uint64_t{logger.dataSize} + 1;
  const std::uint64_t maxEntries = logger.dataSize / 3 + 1;
  std::vector<std::uint8_t> buffer;
  std::uint64_t slices = 0;
  while (!it.done) {
    if (++slices > maxSlices) std::abort();
    PMemDataIterator data{};
    PMemSliceIterator_Begin(&it, &data);
    std::uint64_t entries = 0;
    while (data.length != 0) {
      if (++entries > maxEntries) std::abort();
      buffer.resize(data.length);
      PMemDataIterator_Read(&data, buffer.data(), data.length, 0);
      PMemDataIterator_Read(&data, buffer.data(), 3, data.length / 2);
      PMemDataIterator_Next(&data);
    }
    PMemSliceIterator_Next(&it);
  }
}

void walkBothWays(PMemLogger& logger, bool closeOpen) {
  walkAll(logger, true);
  walkAll(logger, false);
  if (closeOpen && logger.pRat->open && PMemLogger_CloseNewSlice(&logger) == 0) {
    walkAll(logger, true);
    walkAll(logger, false);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  const std::uint8_t flags = data[0];
  const std::uint32_t ratAddress = data[1] & 0x0F;
  const std::uint32_t pastImage = (data[1] >> 4) * 5;
  const std::uint32_t imageSize = static_cast<std::uint32_t>(size - 2);
  if (imageSize < ratAddress + PMEM_RAT_SIZE + 1) return 0;
  const std::uint32_t dataSize = imageSize - ratAddress - PMEM_RAT_SIZE + pastImage;
  const std::uint32_t base = (flags & 2) ? 0x1000 : 0;

  // An exact-size copy, so the sanitizer sees any read past the image.
  std::vector<std::uint8_t> image(data + 2, data + size);
  if (flags & 1) image[ratAddress + 17] = lrcChkSizeSum(&image[ratAddress], 17);

  IPMem store = Logging::makeImageStore(image.data(), imageSize);
  if (PMem_Initialize(&store) != 0) std::abort();
  PMemRat rat{};
  PMemLogger logger{ratAddress, ratAddress + PMEM_RAT_SIZE, dataSize, &rat, base};
  const int rc = PMemLogger_Initialize(&logger);
  if (rc != 0 && rc != PMEM_ERR_RAT_CHECK) return 0;
  walkBothWays(logger, flags & 4);

  if (flags & 8) {
    // The writer over a writable copy: open, push, close and pop as the
    // image's last bytes say, then read the result back.
    WritableStore writable{{writableRead, writableWrite, nullptr, imageSize, nullptr}, image};
    writable.pmem.context = &writable;
    if (PMem_Initialize(&writable.pmem) != 0) std::abort();
    PMemRat writerRat{};
    PMemLogger writer{ratAddress, ratAddress + PMEM_RAT_SIZE, dataSize, &writerRat, base};
    PMemLogger_Initialize(&writer);
    static const std::uint8_t kEntry[64] = {0x5A};
    const std::uint8_t* ops = data + size - (size > 10 ? 8 : size - 2);
    for (const std::uint8_t* op = ops; op < data + size; ++op) {
      switch (*op & 3) {
        case 0:
          PMemLogger_OpenNewSlice(&writer);
          break;
        case 1:
          PMemLogger_PushFront2(&writer, kEntry, static_cast<std::uint16_t>(1 + (*op >> 2)),
                                nullptr, static_cast<std::uint16_t>(*op & 0x80 ? 70 : 0));
          break;
        case 2:
          PMemLogger_CloseNewSlice(&writer);
          break;
        default:
          PMemLogger_PopFront(&writer);
          break;
      }
    }
    walkBothWays(writer, true);
  }
  PMem_Initialize(nullptr);
  return 0;
}
