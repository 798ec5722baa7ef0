// Tessarine::LinkResult: the one vocabulary of results below the tasks.
// The protocol layers' transmitPacket and receivePacket and the protocol
// hosts' poll answer unsigned 32-bit values: 0 for success, the failures
// at the top of the range. The task engine turns a poll result into a task
// result once (Task::pollEndResult).
#pragma once

#include <cstdint>

namespace Tessarine {

enum class LinkResult : std::uint32_t {
  OK = 0,
  // A layer, port or host failed: no lower layer, a packet of the wrong
  // kind, a failed write.
  FAILURE = 0xFFFFFFFFu,
  // A host's poll failed. No host of this library answers it; a task
  // treats it as FAILURE.
  POLL_FAILURE = 0xFFFFFFFEu,
  // The host has no port, or the polling thread's queue was closed: the
  // port is gone.
  CLOSED = 0xFFFFFFFDu,
  // The host does not serve the request. No host of this library answers
  // it; a task ends NOT_SUPPORTED.
  NOT_SUPPORTED = 0xFFFFFFFCu,
};

// The unsigned value a layer or host returns for the result.
constexpr std::uint32_t code(LinkResult result) { return static_cast<std::uint32_t>(result); }

}  // namespace Tessarine
