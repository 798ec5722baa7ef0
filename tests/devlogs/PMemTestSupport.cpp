// Helpers of the PMEM tests.
#include "devlogs/PMemTestSupport.h"

#include <cstring>
#include <utility>

namespace PMemTest {

// bytes is declared before mPMem, so it is filled first and the size below is that of the moved-in
// data. The size is fixed here: resizing bytes later leaves mPMem unchanged.
MemoryStore::MemoryStore(Bytes initial)
    : bytes(std::move(initial)),
      mPMem{&MemoryStore::read, &MemoryStore::write, &MemoryStore::flush,
            static_cast<std::uint32_t>(bytes.size()), this} {}

void MemoryStore::install() { PMem_Initialize(&mPMem); }

int MemoryStore::read(IPMem* pmem, void* buffer, std::uint32_t address, std::uint32_t length) {
  auto* self = static_cast<MemoryStore*>(pmem->context);
  ++self->reads;
  // A zero length may come with a null buffer, which memcpy must not be given.
  if (length) std::memcpy(buffer, self->bytes.data() + address, length);
  return 0;
}

int MemoryStore::write(IPMem* pmem, std::uint32_t address, const void* src, std::uint32_t length) {
  auto* self = static_cast<MemoryStore*>(pmem->context);
  // With failAfterWrites at 2, two writes succeed and count it down to 0, and later ones return
  // failCode, uncounted and without touching bytes. A negative value never fails.
  if (self->failAfterWrites == 0) return self->failCode;
  if (self->failAfterWrites > 0) --self->failAfterWrites;
  ++self->writes;
  std::memcpy(self->bytes.data() + address, src, length);
  return 0;
}

int MemoryStore::flush(IPMem* pmem) {
  auto* self = static_cast<MemoryStore*>(pmem->context);
  ++self->flushes;
  return self->flushResult;
}

Area::Area(std::uint32_t ratAddress, std::uint32_t dataSize, std::uint32_t base) {
  logger = PMemLogger{ratAddress, ratAddress + PMEM_RAT_SIZE, dataSize, &rat, base};
}

// One step counter covers slices and entries, so a ring that loops at either level ends the walk
// with bounded false.
Walk walk(PMemLogger& logger, bool fromFront, std::size_t maxSteps) {
  Walk result;
  PMemSliceIterator it{};
  result.positionCode = fromFront ? PMemLogger_Front(&logger, &it) : PMemLogger_Back(&logger, &it);
  if (result.positionCode != 0) return result;
  Bytes buffer;
  while (!it.done) {
    if (++result.steps > maxSteps) {
      result.bounded = false;
      return result;
    }
    PMemDataIterator data{};
    std::vector<Bytes> entries;
    if (const int rc = PMemSliceIterator_Begin(&it, &data)) result.errors.push_back(rc);
    while (data.length != 0) {
      if (++result.steps > maxSteps) {
        result.bounded = false;
        return result;
      }
      buffer.assign(data.length, 0);
      const int rc = PMemDataIterator_Read(&data, buffer.data(), data.length, 0);
      if (rc == 0)
        entries.push_back(buffer);
      else
        result.errors.push_back(rc);
      // PMEM_ERR_NO_SLICE is kept out of errors: here it marks the plain end of the entries.
      if (const int next = PMemDataIterator_Next(&data); next != 0 && next != PMEM_ERR_NO_SLICE)
        result.errors.push_back(next);
    }
    result.slices.push_back(std::move(entries));
    result.endCode = PMemSliceIterator_Next(&it);
  }
  return result;
}

}  // namespace PMemTest
