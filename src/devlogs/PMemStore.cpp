// The process-wide PMEM byte store: one current IPMem, reached through the
// exported PMem_ functions, which check every range against the store's size
// before the store's own functions see it.
#include <cstdint>

#include "HolvinePMem.h"

namespace {

// The current store; set only by PMem_Initialize, used by one thread at a time.
IPMem* s_pIPMem = nullptr;

// True when [address, address + length) lies inside the current store.
bool inStore(std::uint32_t address, std::uint32_t length) {
  const std::uint64_t end = std::uint64_t{address} + length;
  return address <= s_pIPMem->size && end <= s_pIPMem->size;
}

}  // namespace

extern "C" {

HOLVINE_API int PMem_Initialize(IPMem* store) {
  s_pIPMem = nullptr;
  if (!store || !store->read || !store->write) return PMEM_ERR_ARGUMENT;
  if (store->size == 0) return PMEM_ERR_RANGE;
  s_pIPMem = store;
  return PMEM_OK;
}

HOLVINE_API int PMem_Read(void* buffer, std::uint32_t address, std::uint32_t length) {
  if (!s_pIPMem) return PMEM_ERR_NO_STORE;
  if (!inStore(address, length)) return PMEM_ERR_RANGE;
  if (!buffer) return PMEM_ERR_ARGUMENT;
  return s_pIPMem->read(s_pIPMem, buffer, address, length);
}

HOLVINE_API int PMem_Write(std::uint32_t address, const void* bytes, std::uint32_t length) {
  if (!s_pIPMem) return PMEM_ERR_NO_STORE;
  if (!inStore(address, length)) return PMEM_ERR_RANGE;
  if (!bytes || length == 0) return PMEM_ERR_ARGUMENT;
  return s_pIPMem->write(s_pIPMem, address, bytes, length);
}

HOLVINE_API std::uint32_t PMem_Size(void) { return s_pIPMem ? s_pIPMem->size : 0; }

HOLVINE_API int PMem_Flush(void) {
  if (!s_pIPMem) return PMEM_ERR_NO_STORE;
  if (!s_pIPMem->flush) return PMEM_OK;
  return s_pIPMem->flush(s_pIPMem);
}

}  // extern "C"
