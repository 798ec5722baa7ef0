/* Byte store of the persistent log memory (PMEM) of libHolvineWrapper.so.
 *
 * The caller fills an IPMem with its own read and write functions and makes
 * it the one current store with PMem_Initialize; the log-memory readers and
 * writers of the library then reach the store only through PMem_Read,
 * PMem_Write, PMem_Size and PMem_Flush. There is one current store per
 * process and no lock: use it from one thread at a time. The IPMem must
 * stay alive while it is current. */
#ifndef HOLVINE_PMEM_H
#define HOLVINE_PMEM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef HOLVINE_API
#define HOLVINE_API __attribute__((visibility("default")))
#endif

typedef struct IPMem IPMem;

/* Copies length bytes at address out of the store into buffer; 0 = success. */
typedef int (*PMemReadFunction)(IPMem* pmem, void* buffer, uint32_t address, uint32_t length);
/* Writes length bytes from bytes into the store at address; 0 = success. */
typedef int (*PMemWriteFunction)(IPMem* pmem, uint32_t address, const void* bytes, uint32_t length);
/* Makes written bytes durable; 0 = success. */
typedef int (*PMemFlushFunction)(IPMem* pmem);

struct IPMem {
  PMemReadFunction read;   /* required */
  PMemWriteFunction write; /* required */
  PMemFlushFunction flush; /* may be null */
  uint32_t size;           /* size of the store in bytes */
  void* context;           /* the caller's own data */
};

/* Results of the store functions; a store's own non-zero results are passed
 * through unchanged. */
enum {
  PMEM_OK = 0,
  PMEM_ERR_ARGUMENT = 1, /* null pointer or zero length */
  PMEM_ERR_RANGE = 3,    /* bytes outside the store, or a store of size 0 */
  PMEM_ERR_NO_STORE = 4  /* no store is current */
};

/* Makes store the current one. Null store, read or write: 1 and no store is
 * current; size 0: 3 and no store is current. */
HOLVINE_API int PMem_Initialize(IPMem* store);
/* Reads length bytes at address; a length of 0 still reaches the store. */
HOLVINE_API int PMem_Read(void* buffer, uint32_t address, uint32_t length);
/* Writes length (> 0) bytes at address. */
HOLVINE_API int PMem_Write(uint32_t address, const void* bytes, uint32_t length);
/* The current store's size, or 0 without a current store. */
HOLVINE_API uint32_t PMem_Size(void);
/* The store's flush result; 0 when it has no flush function. */
HOLVINE_API int PMem_Flush(void);

#ifdef __cplusplus
}
#endif

#endif /* HOLVINE_PMEM_H */
