// The read-only PMEM store over a memory image.
#include "devlogs/PMemImageStore.h"

#include <cstring>

namespace Logging {

int m_read(IPMem* pmem, void* buffer, std::uint32_t address, std::uint32_t length) {
  if (!pmem || !pmem->context || !buffer) return PMEM_ERR_ARGUMENT;
  if (std::uint64_t{address} + length > pmem->size) return PMEM_ERR_RANGE;
  if (length != 0)
    std::memcpy(buffer, static_cast<const unsigned char*>(pmem->context) + address, length);
  return PMEM_OK;
}

int m_write(IPMem* /*pmem*/, std::uint32_t /*address*/, const void* /*bytes*/,
            std::uint32_t /*length*/) {
  return PMEM_OK;
}

int m_flush(IPMem* /*pmem*/) { return PMEM_OK; }

IPMem makeImageStore(const unsigned char* image, std::uint32_t size) {
  // The context is only ever read through m_read.
  return IPMem{m_read, m_write, m_flush, size, const_cast<void*>(static_cast<const void*>(image))};
}

}  // namespace Logging
