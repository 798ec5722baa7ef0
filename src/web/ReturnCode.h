// The result codes of the web client: Ombrel::ReturnCode, the outcome of
// every web operation and the key of activity transitions, and
// Ombrel::ServiceCode, what the service interface hands to the host.
#pragma once

#include <cstdint>

namespace Ombrel {

// 0: the operation waits for an asynchronous answer (never a transition
// key); otherwise an HTTP status number (200 success, 202 accepted, 400,
// 401, 403, 404, 408, 409, 500 to 504) or 417 for a generic failure.
using ReturnCode = std::int32_t;

// HTTP status numbers as above, and 1, which counts as success.
using ServiceCode = std::int32_t;

// The HTTP status of a service code: 1 and 200 give 200; 400, 401, 404,
// 408, 501 and 503 give themselves; every other value gives 500.
// Exported to hosts.
__attribute__((visibility("default"))) int webResultToStatusCode(ServiceCode code);

}  // namespace Ombrel
