// A PMEM store over a memory image that a device class has read from a
// watch: reads copy out of the image, writes and flushes do nothing, so the
// image is never changed (an open slice is closed only in the RAT copy).
#pragma once

#include <cstdint>

#include "HolvinePMem.h"

namespace Logging {

// Store functions over an image held in the store's context.
int m_read(IPMem* pmem, void* buffer, std::uint32_t address, std::uint32_t length);
int m_write(IPMem* pmem, std::uint32_t address, const void* bytes, std::uint32_t length);
int m_flush(IPMem* pmem);

// A store over size bytes at image; the image must outlive the store's use.
IPMem makeImageStore(const unsigned char* image, std::uint32_t size);

}  // namespace Logging
